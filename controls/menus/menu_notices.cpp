/*
 * Turns what the UI frame job leaves in MENU_POINTER into run log lines, and keeps in
 * InGameMenusGroup what was already told, so a call that finds nothing new logs nothing.
 */
#include "controls/menus/menu_notices.h"

#include <atomic>

#include "controls/exchange/menu_pointer_exchange.h"

namespace mx::controls {

void report_focus_tree_files(InGameMenusGroup& menus, RunLog& log) {
    const std::uint32_t written = MENU_POINTER.trees_written.load(std::memory_order_acquire);
    if (written == menus.menu_trees_seen) return;
    // The range starts one past the last file told of: with 3 seen and 5 written it reads 4..5.
    log_run_line(log, "MENU focus trees written: marlinox-menu-tree-{}..{}.txt", menus.menu_trees_seen + 1, written);
    menus.menu_trees_seen = written;
}

void report_menu_search_bounds(InGameMenusGroup& menus, RunLog& log) {
    // spend_job_budget adds one bit for the first bound that ends a budget, so bits gather over
    // several jobs and one call may find more than one.
    const std::uint32_t met = MENU_POINTER.search_bounds_met.load(std::memory_order_relaxed);
    // Asking also marks the bound as logged, so a true answer must be followed by its line.
    const auto fresh = [&](SearchBound bound) {
        const auto bit = static_cast<std::uint8_t>(bound);
        if ((met & bit) == 0 || (menus.menu_search_cut_logged & bit) != 0) return false;
        menus.menu_search_cut_logged |= bit;
        return true;
    };
    if (fresh(SearchBound::Reads))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its budget of {} reads in one UI frame: "
                     "in such frames the pointer moves no focus",
                     FRAME_JOB_READ_BUDGET);
    if (fresh(SearchBound::FailedReads))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its budget of {} failed reads in one UI "
                     "frame: in such frames the pointer moves no focus",
                     FRAME_JOB_FAILED_READ_BUDGET);
    if (fresh(SearchBound::Objects))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its bound of {} objects met in one UI "
                     "frame: in such frames the pointer moves no focus",
                     SEARCH_OBJECT_BOUND);
}

}  // namespace mx::controls
