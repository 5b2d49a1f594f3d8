// The controls probe: the runtime's code linked as marlinox.dll is, plus one
// export through which the stand-in game starts the controls once its own
// data (the action table, the camera functions) is in place, standing in
// for the game's first UI file lookup.

#include <cstdint>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_step.h"
#include "controls/engine/toast.h"
#include "controls/input/device_mode.h"
#include "controls/start/start_controls.h"
#include "host/game/game_image.h"

extern "C" {

// Low byte: 1 when the controls started; above it the run log's number.
__declspec(dllexport) std::uint64_t mx_probe_start_controls() {
    mx::controls::ControlsStart started = mx::controls::start_controls();
    return (std::uint64_t{started.run_log_number} << 8) | (started.started ? 1 : 0);
}

// One per-frame step on the published state; bit 0: the step found the game
// focused. All-ones while no state is published.
__declspec(dllexport) std::uint64_t mx_probe_frame() {
    using mx::controls::CONTROLS_SLOT;
    if (!CONTROLS_SLOT.step_lock.try_lock()) return ~std::uint64_t{0};
    std::uint64_t result = ~std::uint64_t{0};
    if (CONTROLS_SLOT.has_state()) {
        mx::controls::Frame frame;
        mx::controls::run_frame_step(CONTROLS_SLOT.state(), frame);
        result = frame.focus ? 1 : 0;
    }
    CONTROLS_SLOT.step_lock.unlock();
    return result;
}

// show_toast on the game: 1 shown, 0 not shown yet, 2 an error.
__declspec(dllexport) std::uint64_t mx_probe_show_toast(const char* text, std::uint64_t length) {
    mx::Result<bool> shown = mx::controls::show_toast(mx::game_image_base(), std::string_view(text, length));
    return !shown.ok() ? 2 : shown.value() ? 1 : 0;
}

// The PlayStation detection with the hidraw devices under `root` (a Linux
// path ending in "/"): 1 found.
__declspec(dllexport) std::uint64_t mx_probe_detect_playstation(const char* root) {
    mx::controls::hidraw_root = root;
    bool found = mx::controls::detect_playstation_pad();
    mx::controls::hidraw_root = mx::controls::HIDRAW_ROOT;
    return found ? 1 : 0;
}

}  // extern "C"
