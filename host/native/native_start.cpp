/*
 * Decides at start whether the runtime may run in a process that has no Windows loader.
 * start_native_host fills the shared host record and keeps a failure as text in its result;
 * check_native_host later logs that text, or compares the game's code with the stock code, and
 * returns false when the runtime must stay off. In any other process the first gives an empty
 * result and the second returns true.
 */
#include "host/native/native_start.h"

#include "host/process/log.h"
#include "host/native/libc.h"
#include "host/native/native_host.h"
#include "host/game/supported_build.h"
#include "host/win/win_fns.h"

namespace mx {

// An environment block that was not found proves nothing, so a zero address counts as an ordinary
// process.
bool is_native_host_process() { return process_peb() != 0 && loader_data() == 0; }

bool holds_marlinox_entry(std::uintptr_t module) {
    return module != 0 && find_export(module, "marlinox_dll_main") != 0;
}

// Appends, so a message can be built in pieces. Characters past the 128th are dropped, and no
// terminator is written because failure() returns a view with its own length.
void NativeHostStart::fail(std::string_view text) {
    for (char c : text)
        if (failure_len_ < sizeof failure_) failure_[failure_len_++] = c;
}

NativeHostStart start_native_host(std::uintptr_t game_image) {
    NativeHostStart start;
    if (!is_native_host_process()) return start;
    start.native_ = true;
    NATIVE_HOST.get_module_handle.store(find_import(game_image, "GetModuleHandleW"), std::memory_order_relaxed);
    NATIVE_HOST.get_proc_address.store(find_import(game_image, "GetProcAddress"), std::memory_order_relaxed);
    native::LibcSearch search = native::find_host_libc();
    NATIVE_HOST.active.store(1, std::memory_order_relaxed);

    switch (search) {
    case native::LibcSearch::maps_unreadable:
        start.fail("native host: /proc/self/maps cannot be opened, so the C library is not found; "
                   "the runtime stays off");
        return start;
    case native::LibcSearch::not_in_maps:
        start.fail("native host: no libc.so.6 in /proc/self/maps; the runtime stays off");
        return start;
    case native::LibcSearch::found: break;
    }
    struct Needed {
        std::string_view name;
        const std::atomic<std::uint64_t>& address;
    };
    const Needed needed[] = {{"malloc", NATIVE_HOST.malloc}, {"realloc", NATIVE_HOST.realloc},
                             {"free", NATIVE_HOST.free}};
    bool any_missing = false;
    for (const Needed& n : needed) {
        // Missing names are gathered into one line: without realloc and free it reads "native
        // host: realloc, free not found in libc.so.6; the runtime stays off".
        if (n.address.load(std::memory_order_relaxed) != 0) continue;
        start.fail(any_missing ? ", " : "native host: ");
        start.fail(n.name);
        any_missing = true;
    }
    if (any_missing) start.fail(" not found in libc.so.6; the runtime stays off");
    return start;
}

bool check_native_host(std::uintptr_t game_image, const NativeHostStart& start) {
    if (!start.native()) return true;
    if (!start.failure().empty()) {
        log_line(start.failure());
        return false;
    }
    if (!supported_build::has_stock_code(game_image, supported_build::HOST_KEYBOARD_MODE_RVA)) {
        log_line("Holmvik's own keyboard and mouse mode is on and works on the same game code; marlinox stays off.");
        log_line("To use marlinox, put keyboard_mouse = false under [input] in ~/.config/Holmvik/config.toml "
                 "(the marlinox installer does it)");
        return false;
    }
    // Changed code at this place is only reported; unlike the test above, it does not stop the
    // runtime.
    if (!supported_build::has_stock_code(game_image, supported_build::BUTTON_ICON_RVA))
        log_line("Holmvik draws its own key prompts too: put key_prompts = false under [dev.lumo] in "
                 "~/.config/Holmvik/config.toml");
    log_line("native host (Holmvik): no Windows underneath; the mouse comes from the display server");
    return true;
}

}  // namespace mx
