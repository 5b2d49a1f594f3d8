// The DLL's entry point and its one data export. The game loads the DLL at
// process start, on the loader thread with the loader lock held: nothing here
// may load a library, start a thread or wait.

#include <cstdint>

namespace {

using Bool = int;
constexpr std::uint32_t DLL_PROCESS_ATTACH = 1;
constexpr Bool TRUE_VALUE = 1;

}  // namespace

// The one function the DLL imports from the system at load time; every other
// one is bound by name at run time.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleW(const wchar_t* module_name);

// Where the game image's import directory lies: offset (RVA) in the low half,
// size in bytes in the high half; 0 until the entry point stores the supported
// build's location.
extern "C" {
constinit std::uint64_t MARLINOX_IMPORT_DIR = 0;
}

// Starts the runtime inside the game process, once.
extern "C" void marlinox_start(std::uintptr_t image) {
    static_cast<void>(image);
}

// DllMain contract: (module handle, reason, reserved) returning a BOOL. Never
// fails the load: the forwarding exports must keep working whatever happens.
extern "C" Bool marlinox_dll_main(void* module, std::uint32_t reason, void* reserved) {
    static_cast<void>(module);
    static_cast<void>(reserved);
    if (reason != DLL_PROCESS_ATTACH) return TRUE_VALUE;
    void* image = GetModuleHandleW(nullptr);
    if (image == nullptr) return TRUE_VALUE;
    // The build check and the call of marlinox_start come here.
    return TRUE_VALUE;
}
