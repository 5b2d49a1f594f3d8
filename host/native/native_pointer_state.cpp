/*
 * Gathers mouse events into one shared record of atomics that other threads can read. Focus
 * decides what is kept: motion, wheel steps and press latches are dropped without it, while the
 * event count and the held bits follow every call.
 */
#include "host/native/native_pointer_state.h"

namespace mx {

constinit NativePointerState NATIVE_POINTER;

namespace {

// The mouse virtual-key codes of the five held-button bits.
constexpr std::uint16_t BUTTON_KEYS[5] = {1, 2, 4, 5, 6};

}  // namespace

std::uint8_t set_native_pointer_focus(bool focused) {
    std::uint8_t before = NATIVE_POINTER.focus.exchange(focused ? 1 : 0, std::memory_order_acq_rel);
    // Only the change from set to clear drops the held bits. Clearing focus again leaves alone a
    // press noted since, so a caller may repeat the same state at every pump.
    if (before != 0 && !focused) NATIVE_POINTER.held_buttons.store(0, std::memory_order_release);
    return before;
}

void note_native_button(unsigned bit, bool pressed) {
    NATIVE_POINTER.events.fetch_add(1, std::memory_order_relaxed);
    if (!pressed) {
        NATIVE_POINTER.held_buttons.fetch_and(~(1u << bit), std::memory_order_acq_rel);
        return;
    }
    NATIVE_POINTER.held_buttons.fetch_or(1u << bit, std::memory_order_acq_rel);
    // The latch goes by key code, not by held bit: X1 is bit 3 with code 5, so it sets 0x20. A
    // release leaves the latch set, so a click shorter than the time between two reads still
    // shows.
    if (NATIVE_POINTER.focus.load(std::memory_order_acquire) != 0)
        NATIVE_POINTER.button_latches.fetch_or(1u << BUTTON_KEYS[bit], std::memory_order_acq_rel);
}

void note_native_motion(std::int64_t dx, std::int64_t dy) {
    NATIVE_POINTER.events.fetch_add(1, std::memory_order_relaxed);
    if (NATIVE_POINTER.focus.load(std::memory_order_acquire) == 0) return;
    NATIVE_POINTER.x.fetch_add(dx, std::memory_order_relaxed);
    NATIVE_POINTER.y.fetch_add(dy, std::memory_order_relaxed);
}

void note_native_wheel(std::int32_t delta) {
    NATIVE_POINTER.events.fetch_add(1, std::memory_order_relaxed);
    if (NATIVE_POINTER.focus.load(std::memory_order_acquire) == 0) return;
    NATIVE_POINTER.wheel.fetch_add(delta, std::memory_order_relaxed);
}

void reset_native_pointer_for_test() {
    NATIVE_POINTER.focus.store(0);
    NATIVE_POINTER.x.store(0);
    NATIVE_POINTER.y.store(0);
    NATIVE_POINTER.wheel.store(0);
    NATIVE_POINTER.events.store(0);
    NATIVE_POINTER.held_buttons.store(0);
    NATIVE_POINTER.wayland.store(nullptr);
    NATIVE_POINTER.button_latches.store(0);
}

}  // namespace mx
