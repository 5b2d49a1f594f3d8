#pragma once
// The native host's pointer readers: a listener on the host's own Wayland
// connection (a private event queue that the frame step dispatches), else on
// the X server through XInput 2 raw events. Both fold the mouse into
// NATIVE_POINTER; the controls log what the start reports and hand the
// latches on.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/native/bridge.h"

namespace mx::native {

struct PointerStart {
    enum class Outcome : std::uint8_t {
        not_tried,      // not on the native host, or before the next try
        listening,      // a listener runs (text: which one)
        not_listening,  // no listener (text: why); the next try is 10 s later
    };
    Outcome outcome = Outcome::not_tried;
    char text_buffer[72] = {};
    std::size_t text_length = 0;

    std::string_view text() const { return {text_buffer, text_length}; }
};

// Attaches a listener, only on the native host and only once `now_ms` has
// reached the next try: Wayland on the host's connection first, else X11.
PointerStart start_pointer_listener(std::uint64_t now_ms);

struct PointerPump {
    // Mouse virtual-key codes pressed with focus since the last pump, one bit each.
    std::uint32_t latches = 0;
    // The Wayland connection failed during this pump: the listener is gone
    // for good.
    bool listener_lost = false;
};

// Takes what arrived since the last frame into NATIVE_POINTER; nothing when
// no listener runs.
PointerPump pump_pointer_events();

// The host's wl_display: a pointer to it kept in the host executable's own
// data (its writable mappings and the zero-filled ones right after them),
// recognised by its interface, its object id 1 and its self pointer. 0 when
// there is none.
std::uintptr_t find_wayland_display(std::uintptr_t display_interface);

// The X error handler: errors of the listener's own display are ignored (Xlib
// would end the process), the others go to the handler it replaced.
int MX_SYSV ignore_x_error(void* display, void* error);

// Back to the state at load: no listener, first try due (tests only). A
// listener's connection is left to its owner.
void reset_pointer_listener_for_test();

}  // namespace mx::native
