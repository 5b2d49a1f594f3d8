#pragma once
// The slow step's hidden-mapping rebinds: the mappings the catch redirect saw
// the game walk for its keyboard-and-mouse scheme codes (0x3000..0x300D)
// get a binding of their own whose sources are keyboard keys. Also the zoom
// factor the camera's mouse path scales aimed turns by.

#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "controls/config/keys.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/mouse/mouse_routing_group.h"
#include "controls/native/mapper_group.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

// What the drain hands the rebinds: the caught mappings in slot order, and
// the [native] keys of OPEN_WHEEL_MENU and SPECIAL_ABILITY.
struct HiddenDrain {
    FixedVec<std::uint64_t, HIDDEN_MAPPING_SLOT_COUNT> mappings;
    std::optional<config::KeyCode> wheel_key;
    std::optional<config::KeyCode> focus_key;
};

// Empties every slot of HIDDEN_MAPPINGS into `drain`.
void drain_hidden_mappings(const ConfigGroup& config, HiddenDrain& drain);

// Examines each drained mapping once per (mapping, binding) and rebinds the
// ones it recognises, one run-log line each.
void rebind_hidden_mappings(const SlowStep& slow, const ConfigGroup& config, const HiddenDrain& drain,
                            NativeMapperGroup& mapper_g, RunLog& log);

// The aimed-turn scale for the camera's field of view in degrees (0 when it
// could not be read): fov / 50 within 0.05..1, and 1 at 1 degree or less.
float zoom_factor_from_fov(float fov);

// The camera's aimed-turn scale for the slow step's field of view.
void set_zoom_factor(const SlowStep& slow, MouseRoutingGroup& routing_g);

}  // namespace mx::controls
