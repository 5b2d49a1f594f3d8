#pragma once
// The menu hover: the replacement of the game's UI frame job at both of its
// call sites. Each job it turns the menu pointer into the game's focus for
// every remembered UI system (the item under the pointer gets the focus, as
// if navigated to), runs the list-screen controls and serves focus-tree
// requests, then the game's own job runs. Only one game thread works at a
// time; another that comes meanwhile only runs the game's job, so no frame
// job ever waits for another.
//
// The item under the pointer is found by find_hover_candidate
// (node_search.h), asked for each screen of the UI system's focus stack.

#include <atomic>
#include <cstdint>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_functions.h"

namespace mx::controls {

// The hover's own memory between frame jobs. Every field but `busy` is
// touched only by the thread that holds `busy`.
struct MenuHoverState {
    std::atomic<std::uint8_t> busy{0};  // taken by exchange (acquire), cleared with release
    // Per UI system slot: the focus stack's signature and when it last changed.
    std::uint64_t stack_signature[UI_SYSTEM_SLOTS]{};
    std::uint64_t stack_changed_ms[UI_SYSTEM_SLOTS]{};
    // Per slot, what its last pass said of the pointer in its history word:
    // 1 an item under it (or not known: the run's first pointer, a stack
    // that changed since), 0 nothing.
    std::uint8_t slot_over_item[UI_SYSTEM_SLOTS]{};
    // The list controller that last received an index, and that index.
    std::uint64_t last_list = 0;
    std::int32_t last_index = 0;
    // The list-screen controls' memory.
    std::uint8_t left_was_held = 0;       // the left button at the end of the previous job
    std::uint64_t list_pointer_last = 0;  // the packed pointer the last list pass saw
    std::int32_t repeat_step = 0;         // -1 / +1 while an arrow repeats
    std::uint64_t next_repeat_ms = 0;
    float drag_ref_x = 0;  // track drag reference, in the screen's UI units
    float drag_step = 0;   // UI units per value step
};

extern constinit MenuHoverState MENU_HOVER;

// One frame job's snapshot: one clock reading and one pointer for the whole job.
struct HoverFrame {
    std::uint64_t base;
    std::uint64_t t;  // now_ms
    float x, y;       // the pointer, 0..1 of the client area
    std::uint64_t packed;  // x's bits high, y's low
    bool left_held;
};

inline std::uint64_t pack_pointer(float x, float y) {
    return std::uint64_t{__builtin_bit_cast(std::uint32_t, x)} << 32 | __builtin_bit_cast(std::uint32_t, y);
}

// The hover's work of one frame job, before the game's job: nothing unless
// the hover is on, the pointer is set or a focus-tree request waits, and no
// other thread is at work.
void run_hover_job();

// Gives the list `target` index `index` through the game's select-index
// function, unless its current index already is `index`. A current index that
// cannot be read leaves the object alone: the select would act on an object
// we just failed to read. True when the game was asked.
bool select_list_index(std::uint64_t base, std::uint64_t target, bool mgr, std::int32_t index);

}  // namespace mx::controls

// The replacement of the UI frame job: does run_hover_job with the job's
// argument registers and stack kept aside, then jumps to the game's job with
// all of them as they came (a shim, controls/menus/run_menu_hover.S).
extern "C" void MX_GAME_CALL run_menu_hover();

// The shim's C++ side: answers the game's job for the shim to jump to.
extern "C" std::uint64_t MX_GAME_CALL mx_menu_hover_step(std::uint64_t job_arg, std::uint64_t, std::uint64_t,
                                                         std::uint64_t);
