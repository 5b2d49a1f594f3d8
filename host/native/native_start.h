#pragma once
// The native host's part of the runtime's start: the entry point's test for a
// runtime in vcruntime140_1.dll's place, binding the host's services before
// the Windows functions are bound, and the checks of the host's own keyboard
// and mouse mode once the log is open.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mx {

// The process runs under the native host: its process environment block has
// no loader data (the host maps the game without the Windows loader).
bool is_native_host_process();

// True when `module` (the loaded vcruntime140_1.dll, 0 for none) exports
// marlinox_dll_main: a runtime sits in that DLL's place and starts itself.
bool holds_marlinox_entry(std::uintptr_t module);

// What binding the native host's services found.
class NativeHostStart {
public:
    // The process runs under the native host.
    bool native() const { return native_; }
    // Why the runtime stays off, as its log line; empty when it may go on.
    std::string_view failure() const { return {failure_, failure_len_}; }

private:
    friend NativeHostStart start_native_host(std::uintptr_t game_image);
    void fail(std::string_view text);

    bool native_ = false;
    char failure_[128] = {};
    std::size_t failure_len_ = 0;
};

// Under the native host (nothing elsewhere): keeps the host's GetModuleHandleW
// and GetProcAddress from the game image's imports, finds the host's C
// library and sets the native-host flag, also when the library or its
// allocator is missing. It fails when malloc, realloc or free is missing:
// every allocation would fail, so the runtime must stay off. Nothing is
// logged here (the log is not open yet): check_native_host logs the failure.
NativeHostStart start_native_host(std::uintptr_t game_image);

// Under the native host, once the Windows functions are bound and the log is
// open: logs why the runtime stays off (the start's failure, or the host's
// own keyboard and mouse mode working on the same game code) and returns
// false; otherwise logs what the host does itself and returns true. True and
// silent when not under the native host.
bool check_native_host(std::uintptr_t game_image, const NativeHostStart& start);

}  // namespace mx
