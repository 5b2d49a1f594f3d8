#pragma once
// Stage 3c of the per-frame step, Windows only and only while the game has
// focus: the game-window procedure put in front of the foreground window's
// once a process, and the raw-input thread started once a process (not
// while the camera mode is off). Writes WINDOW_HOOK and MOUSE_EXCHANGE's
// raw-input thread status.

#include <cstdint>

#include "controls/step/config_group.h"

namespace mx::controls {

// `focus` and `foreground` as stage 3b found them.
void install_window_hooks(const ConfigGroup& config, bool focus, std::uint64_t foreground);

}  // namespace mx::controls
