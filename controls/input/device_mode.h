#pragma once
// Stage 5 of the per-frame step: which device the player is using. With
// host_pad = auto the host's pad reaches the game only while a controller is
// really in use; any key, button, notch or clear mouse movement takes the
// game back for the keyboard and mouse. The stage also holds the game's
// mapping refresh request up for a few steps after the slow step rebuilt
// the device binding lists. Writes PROMPT_HINTS (the controller prompts and
// the PlayStation pad), FRAME_DRIVER's next slow step, and the game's mapping
// refresh byte.

#include <cstdint>
#include <span>
#include <string_view>

#include "controls/input/input_state.h"
#include "controls/input/key_sampling.h"
#include "controls/input/pointer_step.h"
#include "controls/step/config_group.h"
#include "controls/step/driver_state.h"
#include "controls/step/required.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// The game's compare of its listener registry flag: automatic mode needs the
// supported build's code here.
inline constexpr std::uint32_t LISTENER_REGISTRY_CHECK_RVA = 0x97C37C;
inline constexpr std::uint32_t MAPPING_REFRESH_RVA = 0xAB7B151;
// While this byte is 0 the refresh countdown is cut to two steps.
inline constexpr std::uint32_t MAPPING_READY_RVA = 0xAB7A317;

// Movement that does count in controller mode: this many counts within
// KBM_WINDOW_MS of the window's start.
inline constexpr std::uint32_t KBM_WINDOW_COUNTS = 40;
inline constexpr std::uint64_t KBM_WINDOW_MS = 300;
// Pad input switches to the controller only this long after the last key.
inline constexpr std::uint64_t CONTROLLER_AFTER_MS = 400;

struct DeviceStep {
    Required<DeviceMode> mode;     // the device in use from this step on
    Required<bool> to_controller;  // this step switched to the controller
};

// The switch to the controller also drops the wheel notches still waiting;
// the toggles it lets go of are the binding engine's (toggle_release.h).
DeviceStep choose_device(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                         const PointerStep& pointer, const Sampled& sampled, DeviceModeGroup& device,
                         WheelKeysGroup& wheel, RunLog& log);

// Asks the game to refresh its mappings (the byte at MAPPING_REFRESH_RVA).
void request_mapping_refresh(std::uint64_t game_base);

// Where the kernel lists hidraw devices; tests point it at a fixture folder.
// Holds "<root>hidraw<N>/device/uevent" paths.
extern constinit const char* hidraw_root;
inline constexpr const char* HIDRAW_ROOT = "/sys/class/hidraw/";

// One uevent file's text: true when a HID_ID line names a Sony vendor
// (054C) and one of its five game pad products, each field made only of
// hexadecimal digits and compared as a number.
bool uevent_names_playstation_pad(std::string_view uevent);

// Whether a PlayStation controller is connected: the raw-input device list
// on Windows; the hidraw devices on the native host or under a Windows
// compatibility layer; else not.
bool detect_playstation_pad();

}  // namespace mx::controls
