#include <gtest/gtest.h>

#include "installer/window/frame_schedule.h"
#include "installer/window/input_batch.h"

namespace mx::installer {
namespace {

// One wake-up of the window loop: whether a job animates, whether an event
// came, whether the loop must draw, and whether that frame took the job's
// result (the job no longer animates after it).
struct Wake {
    bool animating;
    bool event;
    bool draws;
    bool takes_result = false;
};

TEST(FrameSchedule, an_idle_window_draws_only_the_frames_after_an_event) {
    const Wake wakes[] = {
        // The first frames after the window opens.
        {false, false, true}, {false, false, true}, {false, false, true},
        // A wake-up that changed nothing (a hit test, say).
        {false, false, false},
        // An event: three frames, then nothing again.
        {false, true, true}, {false, false, true}, {false, false, true}, {false, false, false},
        // A job animates: every frame, the last one taking its result.
        {true, false, true}, {true, false, true}, {true, false, true, true},
        // Then the settling frames, and nothing.
        {false, false, true}, {false, false, true}, {false, false, true}, {false, false, false},
    };
    FrameSchedule frames;
    int at = 0;
    for (const Wake& w : wakes) {
        if (w.event) frames.on_event();
        const bool drew = frames.take_frame(w.animating);
        EXPECT_EQ(drew, w.draws) << "wake-up " << at;
        if (drew) frames.after_frame(w.animating && !w.takes_result);
        ++at;
    }
}

// A click or a key tap whose press and release both wait in the queue when
// the late GUI thread wakes: the loop stops after the press for a frame, so
// the panel sees the button or key down before it sees it up.
TEST(FrameSchedule, a_frame_sees_each_press_before_the_next_message) {
    const struct {
        const char* message;
        std::uint32_t code;
        bool frame_first;
    } cases[] = {
        {"WM_KEYDOWN", 0x0100, true},        {"WM_KEYUP", 0x0101, false},
        {"WM_CHAR", 0x0102, false},          {"WM_SYSKEYDOWN", 0x0104, true},
        {"WM_SYSKEYUP", 0x0105, false},      {"WM_MOUSEMOVE", 0x0200, false},
        {"WM_LBUTTONDOWN", 0x0201, true},    {"WM_LBUTTONUP", 0x0202, false},
        {"WM_LBUTTONDBLCLK", 0x0203, true},  {"WM_RBUTTONDOWN", 0x0204, true},
        {"WM_RBUTTONUP", 0x0205, false},     {"WM_RBUTTONDBLCLK", 0x0206, true},
        {"WM_MBUTTONDOWN", 0x0207, true},    {"WM_MBUTTONUP", 0x0208, false},
        {"WM_MBUTTONDBLCLK", 0x0209, true},  {"WM_MOUSEWHEEL", 0x020A, false},
        {"WM_XBUTTONDOWN", 0x020B, true},    {"WM_XBUTTONUP", 0x020C, false},
        {"WM_XBUTTONDBLCLK", 0x020D, true},  {"WM_PAINT", 0x000F, false},
    };
    for (const auto& c : cases) EXPECT_EQ(frame_before_next_message(c.code), c.frame_first) << c.message;
}

}  // namespace
}  // namespace mx::installer
