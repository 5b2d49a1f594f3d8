#include <gtest/gtest.h>

#include "installer/window/frame_schedule.h"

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

}  // namespace
}  // namespace mx::installer
