#pragma once
// The menus' notices in the run log, written by the slow step on the frame
// thread from what the UI frame job (menu_hover.h) counts in MENU_POINTER:
// the focus-tree files written since the last notice, and once for each
// bound a menu search stopped at.

#include "controls/menus/menu_checks.h"
#include "controls/step/run_log.h"

namespace mx::controls {

// "MENU focus trees written: marlinox-menu-tree-{}..{}.txt" for the files
// the writer finished since the last call.
void report_focus_tree_files(InGameMenusGroup& menus, RunLog& log);

// One line, once, for each bound a menu search stopped at (its reads, its
// failed reads, the objects it met).
void report_menu_search_bounds(InGameMenusGroup& menus, RunLog& log);

}  // namespace mx::controls
