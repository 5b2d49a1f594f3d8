// run_menu_hover: the UI frame job's replacement at both call sites. The
// hover works first, then a tail jump hands the game's job every argument
// register, XMM0-XMM3 and the caller's stack exactly as they came.

#include "host/game/shim_kit.h"

    mx_shim_before run_menu_hover, mx_menu_hover_step
