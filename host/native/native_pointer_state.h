#pragma once
// The native host's pointer record: what the display-server listener has seen
// of the mouse. Written by the frame thread with atomic operations, read from
// any thread.

#include <atomic>
#include <cstdint>

namespace mx {

namespace native {
struct WaylandPointer;
}

struct NativePointerState {
    std::atomic<std::uint8_t> focus{0};
    std::atomic<std::int64_t> x{0};  // 24.8 fixed point
    std::atomic<std::int64_t> y{0};
    std::atomic<std::int32_t> wheel{0};  // 120 a notch, positive away from the user
    std::atomic<std::uint32_t> events{0};
    std::atomic<std::uint32_t> held_buttons{0};  // 1 left, 2 right, 4 middle, 8 X1, 16 X2
    // The Wayland listener's record, where the dispatcher finds it; null while
    // none runs.
    std::atomic<native::WaylandPointer*> wayland{nullptr};
    // Presses seen while focused, one bit per mouse virtual-key code (1 left,
    // 2 right, 4 middle, 5 X1, 6 X2), not yet handed to the controls: the
    // host layer cannot reach their mouse record, so the pump gives these
    // back and the controls merge them there.
    std::atomic<std::uint32_t> button_latches{0};
};

extern constinit NativePointerState NATIVE_POINTER;

// Focus set or cleared by exchange; a change from set to clear resets the
// held buttons. Returns the focus before.
std::uint8_t set_native_pointer_focus(bool focused);

// A mouse button pressed or released, by its held-button bit (0 left .. 4 X2):
// counts the event, follows the held bit and latches a press made with focus.
void note_native_button(unsigned bit, bool pressed);

// Adds motion (24.8) while focused; the event counts either way.
void note_native_motion(std::int64_t dx, std::int64_t dy);

// A wheel step of `delta` (120 a notch, positive away from the user): counts
// the event, adds it while focused.
void note_native_wheel(std::int32_t delta);

// Back to the state at load (tests only).
void reset_native_pointer_for_test();

}  // namespace mx
