// remember_ui_system: the UI message handler the controls start writes into
// the UI system class table's slot. mx_note_ui_system sees the first
// argument and answers the game's own handler, which then gets the
// registers and the stack exactly as they came and returns its result
// straight to the game.

#include "host/game/shim_kit.h"

    mx_shim_before remember_ui_system, mx_note_ui_system
