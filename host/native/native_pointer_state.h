#pragma once
// The native host's pointer record: what the display-server listener has seen
// of the mouse. Written by the frame thread with atomic operations, read from
// any thread.

#include <atomic>
#include <cstdint>

namespace mx {

struct NativePointerState {
    std::atomic<std::uint8_t> focus{0};
    std::atomic<std::int64_t> x{0};  // 24.8 fixed point
    std::atomic<std::int64_t> y{0};
    std::atomic<std::int32_t> wheel{0};  // 120 a notch, positive away from the user
    std::atomic<std::uint32_t> events{0};
    std::atomic<std::uint32_t> held_buttons{0};  // 1 left, 2 right, 4 middle, 8 X1, 16 X2
};

extern constinit NativePointerState NATIVE_POINTER;

}  // namespace mx
