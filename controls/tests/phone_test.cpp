// The phone navigation of stage 10 and its keys of stage 11 on the engine
// harness: the phone's screen, the game's read ticks, keys, buttons, wheel
// and motion in; phone_nav, the arrow and alias keys, the swallowed buttons
// and the PHONE lines out.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "controls/exchange/frame_driver_state.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;

TEST(StepTick, every_step_advances_the_read_tick_by_one_once_the_held_layers_are_in) {
    EngineHarness h;
    ASSERT_TRUE(h.start_with("[foot]\nW = MOVE_UP_ONLY\n"));
    std::uint32_t before = FRAME_DRIVER.tick.load();
    for (int i = 1; i <= 3; ++i) {
        h.frame_at(1000 + 16 * static_cast<std::uint64_t>(i));
        EXPECT_EQ(FRAME_DRIVER.tick.load(), before + static_cast<std::uint32_t>(i));
    }
}

}  // namespace
}  // namespace mx::controls
