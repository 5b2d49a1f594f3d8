#pragma once
// The mouse block shared by the raw-input thread, the game-window procedure,
// the per-frame step and the camera redirects. Motion is one packed word (dx
// in the low, dy in the high 32 bits, each a wrapping i32 sum) that producers
// add to with compare-and-swap and every taker empties with an exchange, so
// each count reaches one taker at most: the phone's navigation, the pressure
// meter or the mouse routing in the per-frame step, or the camera's look
// redirect (the meditation balancing, as it starts or ends, and a loss of
// focus drop what is gathered). Every other field is an atomic word of its own.

#include <atomic>
#include <climits>
#include <cstdint>

#include "base/spin_lock.h"

namespace mx::controls {

enum class RawThreadStatus : std::uint8_t { NotStarted = 0, Starting = 1, Active = 2, Ended = 3 };

struct MouseExchange {
    std::atomic<std::uint64_t> motion{0};
    std::atomic<std::uint32_t> buttons{0};  // bit k: mouse virtual key k was pressed
    std::atomic<std::uint32_t> movement_total{0};
    std::atomic<std::uint64_t> last_move_us{0};
    std::atomic<std::uint32_t> events_seen{0};
    std::atomic<std::uint32_t> raw_thread_events{0};
    std::atomic<std::uint32_t> moves_read{0};
    std::atomic<std::uint32_t> reads_failed{0};
    std::atomic<std::uint32_t> last_read_error{0};
    std::atomic<std::uint32_t> absolute_ignored{0};
    // GetRawInputData (user32) or NtUserGetRawInputData (win32u); 0 = none.
    std::atomic<std::uint64_t> raw_read_fn{0};
    std::atomic<std::uint8_t> raw_thread_status{0};  // RawThreadStatus
    std::atomic<std::uint64_t> raw_window{0};
    std::atomic<std::uint8_t> focus{0};
    std::atomic<std::uint64_t> wheel{0};  // notches in the low, amount in the high i32

    // Camera parameters the per-frame step publishes for the look redirects.
    std::atomic<std::uint8_t> native_look{0};
    std::atomic<std::uint32_t> look_scale{0};  // f32 bits
    std::atomic<std::uint8_t> look_invert{0};
    std::atomic<std::uint32_t> vertical_scale{0};  // f32 bits
    std::atomic<std::uint8_t> no_coast{0};
    std::atomic<std::uint8_t> use_bypass{0};
    std::atomic<std::uint8_t> vehicle_hold{0};
    std::atomic<std::uint8_t> auto_center{0};  // AutoCenterMode
    // The look function's bypass (0 = none); stored only once its bytes and
    // protection are final.
    std::atomic<std::uint64_t> bypass_page{0};

    // Look bookkeeping of the look redirect.
    std::atomic<std::uint32_t> look_calls{0};
    std::atomic<std::uint64_t> last_look_object{0};
    std::atomic<std::uint64_t> look_object{0};
    std::atomic<std::uint64_t> look_time_us{0};
    std::atomic<std::uint32_t> look_frame{0};
    std::atomic<std::uint64_t> look_motion{0};
    std::atomic<std::int32_t> look_taken_x{0};
    std::atomic<std::int32_t> look_taken_y{0};
    std::atomic<std::int32_t> look_turned_x{0};
    std::atomic<std::int32_t> look_turned_y{0};
    std::atomic<std::uint32_t> vehicle_holds{0};

    // Cursor policy inputs for the game-window thread.
    std::atomic<std::uint8_t> captured{0};        // the mouse drives the game: hide the cursor
    std::atomic<std::uint8_t> menu_cursor_on{0};  // show the arrow cursor in a menu
    std::atomic<std::uint64_t> last_cursor_check_ms{0};

    // The game-window procedure's own records.
    std::atomic<std::uint64_t> last_input_ms{0};  // the last WM_INPUT it saw
    std::atomic<std::uint64_t> reregister_ms{0};  // the last re-registration request
    std::atomic<std::uint32_t> reregister_count{0};
    std::atomic<std::uint8_t> cursor_hidden{0};
    std::atomic<std::uint8_t> arrow_mode{0};

    // The click bytes: read and changed only while click_lock is held, so
    // the procedure's updates and the key sampling's never interleave.
    SpinLock click_lock;
    std::atomic<std::uint8_t> focus_lost{0};  // every button is ignored while set
    std::atomic<std::uint8_t> recentre_pending{0};
    // Bit k: mouse key k was already held when focus came back; ignored
    // until it is released.
    std::atomic<std::uint8_t> swallowed_buttons{0};
    std::atomic<std::uint8_t> frame_click{0};  // activation by a click outside the client area
    std::atomic<std::uint8_t> modal_loop{0};
};

extern constinit MouseExchange MOUSE_EXCHANGE;

// Adds (dx, dy) to a packed motion word; each half wraps on overflow.
inline void add_motion(std::atomic<std::uint64_t>& word, std::int32_t dx, std::int32_t dy) {
    std::uint64_t old = word.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        const auto x = static_cast<std::uint32_t>(old) + static_cast<std::uint32_t>(dx);
        const auto y = static_cast<std::uint32_t>(old >> 32) + static_cast<std::uint32_t>(dy);
        next = std::uint64_t{x} | std::uint64_t{y} << 32;
    } while (!word.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

// The two halves of a packed motion word.
struct Motion {
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

// A packed motion word: dx in the low, dy in the high half.
inline std::uint64_t pack_motion(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

// A packed motion word's halves.
inline Motion unpack_motion(std::uint64_t word) {
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(word)),
            static_cast<std::int32_t>(static_cast<std::uint32_t>(word >> 32))};
}

// Takes the whole of a packed motion word with one exchange, so that each
// count reaches exactly one taker.
inline Motion take_motion(std::atomic<std::uint64_t>& word) {
    return unpack_motion(word.exchange(0, std::memory_order_acq_rel));
}

// Adds `notches` to the low and `amount` to the high half of a wheel
// accumulator; each half saturates at the i32 limits.
inline void add_wheel(std::atomic<std::uint64_t>& word, std::int32_t notches, std::int32_t amount) {
    auto saturated = [](std::uint32_t half, std::int32_t add) {
        const std::int64_t sum = std::int64_t{static_cast<std::int32_t>(half)} + add;
        const std::int64_t clamped = sum < INT32_MIN ? INT32_MIN : sum > INT32_MAX ? INT32_MAX : sum;
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped));
    };
    std::uint64_t old = word.load(std::memory_order_relaxed);
    std::uint64_t next;
    do {
        next = std::uint64_t{saturated(static_cast<std::uint32_t>(old), notches)} |
               std::uint64_t{saturated(static_cast<std::uint32_t>(old >> 32), amount)} << 32;
    } while (!word.compare_exchange_weak(old, next, std::memory_order_acq_rel, std::memory_order_relaxed));
}

// Set once the look group redirected the camera's look function; read by
// the mouse routing to choose camera = native.
extern constinit std::atomic<std::uint8_t> native_look_hooked;

}  // namespace mx::controls
