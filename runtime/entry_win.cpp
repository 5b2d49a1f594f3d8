// The DLL's entry point. The game loads the DLL at process start, on the
// loader thread with the loader lock held: nothing here may load a library,
// start a thread or wait.

#include <cstdint>

#include "host/win/win_types.h"
#include "runtime/start.h"

// The one function the DLL imports from the system at load time; every other
// one is bound by name at run time.
extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleW(const wchar_t* module_name);

namespace {

void* MX_WINAPI get_module_handle(const char16_t* name) {
    return GetModuleHandleW(reinterpret_cast<const wchar_t*>(name));
}

}  // namespace

// DllMain contract: (module handle, reason, reserved) returning a BOOL. Never
// fails the load: the forwarding exports keep working whatever happens, and
// the build checks refuse silently.
extern "C" mx::win::Bool marlinox_dll_main(void*, std::uint32_t reason, void*) {
    if (reason == mx::win::DLL_PROCESS_ATTACH) mx::on_process_attach(&get_module_handle);
    return 1;
}
