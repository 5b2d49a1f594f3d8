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
    void native_host() {
        NATIVE_HOST.active.store(1);
        NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&no_library));
    }
    Lines step(std::uint64_t now) {
        Frame frame{now, 0x140000000};
        std::size_t before = EngineHarness::messages(state.run_log).size();
        start_native_pointer(state, frame);
        pump_native_pointer(state, frame);
        Lines all = EngineHarness::messages(state.run_log);
        return Lines(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    }

    EngineHarness h{{.with_image = false}};
    ControlsState state = h.fresh_state();
};

TEST_F(NativePointerStage, logs_why_there_is_no_mouse_and_tries_again_every_10_s) {
    native_host();
    const Lines none;
    const Lines again{"MOUSE not listening (no Wayland connection, and no libX11): no mouse; trying again in 10 s"};
    EXPECT_EQ(step(1000), again);
    EXPECT_EQ(step(10999), none);
    EXPECT_EQ(step(11000), again);
}

TEST_F(NativePointerStage, outside_the_native_host_both_stages_do_nothing) {
    NATIVE_POINTER.button_latches.store(1u << 1);
    EXPECT_EQ(step(0), Lines{});
    EXPECT_EQ(step(20000), Lines{});
    EXPECT_EQ(MOUSE_EXCHANGE.buttons.load(), 0u);
}

TEST_F(NativePointerStage, presses_latched_by_the_reader_reach_the_mouse_exchange) {
    native_host();
    MOUSE_EXCHANGE.buttons.store(1u << 2);
    NATIVE_POINTER.button_latches.store(1u << 5);
    step(0);
    EXPECT_EQ(MOUSE_EXCHANGE.buttons.load(), (1u << 2) | (1u << 5));
    EXPECT_EQ(NATIVE_POINTER.button_latches.load(), 0u);
}

}  // namespace
}  // namespace mx::controls
