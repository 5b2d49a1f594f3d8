// The key-cap redirects' entry points (host/game/shim_kit.h).
#include "host/game/shim_kit.h"

    mx_shim_after redirect_ui_file_lookup, mx_answer_ui_file_lookup
    mx_shim_around redirect_prompt_icons, mx_keycaps_prompt_before, mx_keycaps_prompt_after
    mx_shim_after redirect_token_icons, mx_keycaps_token_icons
    mx_shim_after redirect_icon_source, mx_keycaps_icon_source
    mx_shim_after redirect_hint_icons, mx_keycaps_hint_icons
    mx_shim_after redirect_button_icons, mx_keycaps_button_icons
    mx_shim_after redirect_lock_tool_gauges, mx_keycaps_lock_tool
    mx_shim_replace redirect_snap_gun_picture, mx_keycaps_snap_gun, rdx
    mx_shim_replace redirect_gauge_icons, mx_keycaps_gauge_icon, r8
