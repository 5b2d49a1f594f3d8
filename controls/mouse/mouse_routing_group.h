#pragma once
// The mouse routing's fields of ControlsState (group 9): who owns the right
// stick, the menu pointer's run, the camera conversions' memory (with the
// zoom factor the slow step sets) and the mouse statistics' clocks.

#include <cstdint>

namespace mx::controls {

// mouse_counts_to_stick's deflection-time carried per axis.
struct StickCarry {
    float x = 0.0f;
    float y = 0.0f;
};

// The direct-camera request in flight: the camera's angles when it began and
// the turn asked for since (radians). Booked by the first call in a later
// game frame, or dropped when the mouse goes elsewhere.
struct CameraRequest {
    std::uint8_t pending = 0;
    float base_heading = 0.0f;
    float base_pitch = 0.0f;
    float heading_delta = 0.0f;
    float pitch_delta = 0.0f;
};

// What the camera did with the mouse since the last one-second report.
struct CameraSums {
    float counts_x = 0.0f;  // counts handed to the direct or look camera
    float counts_y = 0.0f;
    float asked_heading = 0.0f;  // direct camera: turn asked for (radians)
    float asked_pitch = 0.0f;
    float moved_heading = 0.0f;  // direct camera: turn the camera made
    float moved_pitch = 0.0f;
};

struct MouseRoutingGroup {
    float menu_pointer_x = 0.5f;
    float menu_pointer_y = 0.5f;
    // 1 while the menu pointer runs: its "MENU hover on" line was written
    // for the current run.
    std::uint8_t menu_pointer_latched = 0;
    std::uint8_t pad_right_stick = 0;  // pad: targets hold the right stick
    // The weapon wheel's pointer, which stays where the mouse leaves it;
    // wheel_stick: it owns the right stick.
    float wheel_pointer_x = 0.0f;
    float wheel_pointer_y = 0.0f;
    std::uint8_t wheel_stick = 0;

    StickCarry stick_carry;
    // The scope's zoom from the camera's field of view, which the slow step
    // reads: the camera's sensitivity follows it (mouse.zoom_scale).
    float fov_zoom_factor = 1.0f;
    CameraRequest camera_request;
    float last_target_heading = 0.0f;  // the angles last handed to the game
    float last_target_pitch = 0.0f;
    std::uint8_t request_frame_set = 0;
    std::uint32_t request_frame = 0;  // the game's frame counter at the last request
    CameraSums camera_sums;

    // The statistics' clocks and what they last reported.
    std::uint64_t input_report_ms = 0;
    std::uint32_t input_snapshot[4] = {};  // events seen, moves read, reads failed, absolute ignored
    std::uint8_t silence_warned = 0;
    std::uint64_t stats_ms = 0;  // start of the current one-second window
    std::uint32_t step_ticks = 0;
    std::uint32_t last_game_frame = 0;
};

}  // namespace mx::controls
