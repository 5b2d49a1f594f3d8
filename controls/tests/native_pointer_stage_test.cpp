// Stages 1 and 2 on the native host: the MOUSE lines of the listener's start
// and the presses the pump hands to the mouse exchange.

#include "controls/input/native_pointer_stage.h"

#include <gtest/gtest.h>

#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "host/native/bridge.h"
#include "host/native/pointer.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using Lines = std::vector<std::string>;

// A host whose loader finds no display-server library at all.
void* MX_SYSV no_library(const char*, int) { return nullptr; }

// Whole steps of started controls; Mouse2 and Mouse4 are bound, so a press
// that reaches the mouse exchange is a down key of the step.
class NativePointerStage : public ::testing::Test {
protected:
    void SetUp() override {
        native::reset_pointer_listener_for_test();
        reset_native_pointer_for_test();
        MOUSE_EXCHANGE.buttons.store(0);
    }
    void TearDown() override {
        native::reset_pointer_listener_for_test();
        reset_native_pointer_for_test();
        reset_native_host_for_test();
        MOUSE_EXCHANGE.buttons.store(0);
    }
    void start(bool native_host) {
        if (native_host) {
            NATIVE_HOST.active.store(1);
            NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&no_library));
        }
        ASSERT_TRUE(h.start_with("[foot]\nMouse2 = JUMP\nMouse4 = JUMP\n"));
        h.game.set_player(true);
    }
    // One whole step at `now`: the listener's MOUSE lines it wrote.
    Lines step(std::uint64_t now) {
        last = h.frame_at(now);
        Lines out;
        for (const std::string& line : h.new_lines())
            if (line.starts_with("MOUSE listening") || line.starts_with("MOUSE not listening")) out.push_back(line);
        return out;
    }

    EngineHarness h;
    StepTrace last;
};

TEST_F(NativePointerStage, logs_why_there_is_no_mouse_and_tries_again_every_10_s) {
    start(true);
    const Lines none;
    const Lines again{"MOUSE not listening (no Wayland connection, and no libX11): no mouse; trying again in 10 s"};
    EXPECT_EQ(step(1000), again);
    EXPECT_EQ(step(10999), none);
    EXPECT_EQ(step(11000), again);
}

TEST_F(NativePointerStage, outside_the_native_host_both_stages_do_nothing) {
    start(false);
    NATIVE_POINTER.button_latches.store(1u << 2);
    EXPECT_EQ(step(16), Lines{});
    EXPECT_EQ(step(20000), Lines{});
    EXPECT_EQ(NATIVE_POINTER.button_latches.load(), 1u << 2);  // nobody takes the reader's latches
    EXPECT_FALSE(last.down_keys.has(2));
}

TEST_F(NativePointerStage, presses_latched_by_the_reader_reach_the_mouse_exchange) {
    start(true);
    NATIVE_POINTER.focus.store(1);
    MOUSE_EXCHANGE.buttons.store(1u << 2);      // latched by the exchange's own writer
    NATIVE_POINTER.button_latches.store(1u << 5);  // by the display server's reader
    step(16);
    EXPECT_TRUE(last.down_keys.has(2));
    EXPECT_TRUE(last.down_keys.has(5));
    EXPECT_EQ(NATIVE_POINTER.button_latches.load(), 0u);
}

}  // namespace
}  // namespace mx::controls
