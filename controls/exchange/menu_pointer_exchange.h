#pragma once
// The menu pointer between the frame thread (which moves it) and the game's
// UI frame job (which turns it into the game's focus and reports back). Every
// field is a separate atomic word; neither side waits for the other. Past the
// start's `game_base` and `hover_on`, `pointer_set` orders the pointer and its
// history words (stored with release after them, loaded with acquire) and
// `trees_written` the focus-tree file it counts; the other loads and stores
// are relaxed (the read-modify-writes: `list_steps`, `pointer_history`,
// `searches_cut`, `search_bounds_met`).

#include <atomic>
#include <cstdint>

namespace mx::controls {

// The list-screen interaction in progress (the left button went down on the
// part named and is held).
enum class ListMode : std::uint8_t { Idle = 0, ArrowRepeat = 1, TrackDrag = 2, ScrollbarDrag = 3 };

inline constexpr std::uint32_t UI_SYSTEM_SLOTS = 16;
// Told apart from any packed pointer (the word differs from it in x's
// exponent bit): a slot whose pass never ran, as a UI system without a focus
// stack, must not read as having seen a pointer that comes back to the start.
inline constexpr std::uint64_t POINTER_FILL_MARK = std::uint64_t{1} << 62;

// The guarded reads the menu hover's work of one UI frame job may make, over
// every screen and UI system: a frame's worth or so under Windows, where a
// good read with the search's work around it takes 80 to 130 ns; a list of
// 512 rows of 317 nodes is searched whole.
inline constexpr std::uint64_t FRAME_JOB_READ_BUDGET = 3 * (std::uint64_t{1} << 16);
// Of them, the reads that may fail: a failed read costs some fifty times a
// good one with the search's work around it (under Windows its fault is an
// exception dispatch, a few microseconds), and a live menu fails few.
inline constexpr std::uint64_t FRAME_JOB_FAILED_READ_BUDGET = 512;
// The objects one search may meet (the entries of its table of met
// objects): no search within its budget of reads makes more.
inline constexpr std::uint64_t SEARCH_OBJECT_BOUND = 2 * FRAME_JOB_READ_BUDGET;

// The bounds a UI frame job's work can stop at, as bits of `search_bounds_met`.
enum class SearchBound : std::uint32_t { Reads = 1, FailedReads = 2, Objects = 4 };

// `answered_pointer` before any job answered, and after an answer was taken
// back: no packed pointer (the word has x's exponent bit set, which no
// coordinate in 0..1 has), so every pointer is pending.
inline constexpr std::uint64_t NO_ANSWER = POINTER_FILL_MARK;
// Set in `answered_pointer` when an item was under that pointer: y's
// exponent bit, 0 in every packed pointer.
inline constexpr std::uint64_t ANSWER_OVER_ITEM = std::uint64_t{1} << 30;

struct MenuPointerExchange {
    std::atomic<std::uint64_t> game_base{0};
    std::atomic<std::uint8_t> hover_on{0};  // the UI handler slot was written
    std::atomic<std::uint64_t> ui_systems[UI_SYSTEM_SLOTS]{};
    std::atomic<std::uint32_t> pointer_x{0};  // f32 bits, 0..1 of the client area
    std::atomic<std::uint32_t> pointer_y{0};  // f32 bits
    std::atomic<std::uint8_t> pointer_set{0};
    std::atomic<std::uint64_t> pointer_since_ms{0};
    // Per UI system slot, the packed pointer its last hover pass saw: x's
    // bits high, y's low. A run's first set fills every word with its
    // pointer ^ POINTER_FILL_MARK: no pass has seen it yet.
    std::atomic<std::uint64_t> pointer_history[UI_SYSTEM_SLOTS]{};
    // The hover's answer: whether an item is under the pointer, for the
    // pointer in `answered_pointer`. One word, so the click rule never pairs
    // one pointer with another's answer; `over_item` repeats its flag for
    // those who show it.
    std::atomic<std::uint64_t> answered_pointer{NO_ANSWER};
    std::atomic<std::uint8_t> over_item{0};
    std::atomic<std::uint8_t> anchor_set{0};
    std::atomic<std::uint32_t> anchor_x{0};  // f32 bits
    std::atomic<std::uint32_t> anchor_y{0};  // f32 bits
    std::atomic<std::uint8_t> left_held{0};
    std::atomic<std::uint8_t> hover_ran{0};
    // Over a list screen's scroll bar or a stepper part: the list-screen
    // controls own the click.
    std::atomic<std::uint8_t> over_control{0};
    std::atomic<std::uint8_t> list_mode{0};  // ListMode
    // Value steps waiting to be sent as Right (+) / Left (-) taps: added by
    // the list-screen controls, taken by exchange with 0 by the frame thread.
    std::atomic<std::int32_t> list_steps{0};
    std::atomic<std::uint32_t> tree_requests{0};
    std::atomic<std::uint32_t> trees_served{0};  // tree_requests at the last dump
    std::atomic<std::uint32_t> trees_written{0};  // focus-tree files so far, the last file's number
    // UI frame jobs whose work ended at one of its bounds, and the bounds
    // met (SearchBound bits): added to by the menu hover, reported once a
    // bound by the slow step.
    std::atomic<std::uint32_t> searches_cut{0};
    std::atomic<std::uint32_t> search_bounds_met{0};
};

extern constinit MenuPointerExchange MENU_POINTER;

// The hover's answer for the packed pointer `packed`: over an item or not.
inline void answer_pointer(std::uint64_t packed, bool over) {
    MENU_POINTER.over_item.store(over ? 1 : 0, std::memory_order_relaxed);
    MENU_POINTER.answered_pointer.store(packed | (over ? ANSWER_OVER_ITEM : 0), std::memory_order_relaxed);
}
// No answer stands: every pointer is pending.
inline void take_back_answer() { MENU_POINTER.answered_pointer.store(NO_ANSWER, std::memory_order_relaxed); }

}  // namespace mx::controls
