// The controls probe's export for the pressure meter scenario: the read
// watch as the action-value redirects left it, so the stand-in game can see
// whether its own read of an action was stamped in the frame it made it.

#include <cstdint>

#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"

extern "C" {

// out[0] the watch flags, out[1] the action's last-read tick, out[2] the
// step tick now. An index of ACTION_COUNT or more reads 0 for its stamp.
__declspec(dllexport) void mx_probe_read_watch(std::uint32_t index, std::uint32_t* out) {
    using mx::controls::ACTION_READ_WATCH;
    out[0] = ACTION_READ_WATCH.flags.load(std::memory_order_relaxed);
    const bool known = index < mx::controls::ACTION_COUNT;
    out[1] = known ? ACTION_READ_WATCH.last_read_tick[index].load(std::memory_order_relaxed) : 0;
    out[2] = mx::controls::FRAME_DRIVER.tick.load(std::memory_order_relaxed);
}

}  // extern "C"
