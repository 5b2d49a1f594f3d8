#pragma once
// The shims of the prompt, hint and gauge redirects (runtime/keycaps/shims.S).

#include "host/game/shim_kit.h"

MX_DECLARE_SHIM(redirect_prompt_icons);
MX_DECLARE_SHIM(redirect_token_icons);
MX_DECLARE_SHIM(redirect_icon_source);
MX_DECLARE_SHIM(redirect_hint_icons);
MX_DECLARE_SHIM(redirect_button_icons);
MX_DECLARE_SHIM(redirect_lock_tool_gauges);
MX_DECLARE_SHIM(redirect_snap_gun_picture);
MX_DECLARE_SHIM(redirect_gauge_icons);
