#pragma once
// When the installer window draws a frame. Idle, it draws only after an event
// that may change the view, and then a few frames more (the toolkit shows some
// changes, a hover or a click's release, a frame late); while a job animates,
// every frame. A wake-up that changed nothing draws nothing, so an idle window
// costs no CPU.

namespace mx::installer {

class FrameSchedule {
public:
    static constexpr int FRAMES_AFTER_EVENT = 3;

    void on_event() { frames_due_ = FRAMES_AFTER_EVENT; }
    bool frames_due() const { return frames_due_ > 0; }

    // Whether to draw now; a drawn frame counts off one of the frames due.
    bool take_frame(bool animating) {
        if (!animating && frames_due_ == 0) return false;
        if (frames_due_ > 0) --frames_due_;
        return true;
    }

    // After a drawn frame: the one that took a job's result changed the
    // content, and the next ones settle its layout and the log's scroll.
    void after_frame(bool animating) {
        if (was_animating_ && !animating) frames_due_ = FRAMES_AFTER_EVENT;
        was_animating_ = animating;
    }

private:
    int frames_due_ = FRAMES_AFTER_EVENT;
    bool was_animating_ = false;
};

}  // namespace mx::installer
