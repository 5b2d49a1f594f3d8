#pragma once
// What the menu pointer is over in one screen: a focusable widget, an item of
// a list the game can select by index, or a part of an option stepper. The
// game has no hit test we could call safely, so these walk its controller and
// display-node trees, compare the pointer with node bounds, and ask the game
// only what it can answer for a known-good object. Where several targets
// contain the pointer the smallest wins, so the innermost widget beats the
// panel around it. Every walk is bounded in depth and breadth, and one
// search meets each distinct object once (a repeated object is read once);
// the searches of one UI frame job share one budget of guarded reads, and
// one of failed reads.

#include <cstdint>

#include "base/vec.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_objects.h"

namespace mx::controls {

enum class CandidateKind : std::uint8_t { Widget = 0, ListItem = 1, None = 2 };

// The winner of a hover pass; written only when a better target is found.
struct HoverCandidate {
    CandidateKind kind = CandidateKind::None;
    std::uint8_t mgr = 0;        // 1: the screen is of the MGR family
    std::int32_t index = 0;      // list item: the item index to select
    std::uint64_t controller = 0;  // the screen's controller
    std::uint64_t target = 0;    // list item: the list's controller; widget: its display node
    std::uint64_t node = 0;      // list item: the list's display node
    float area = 0;
    std::uint8_t clipped = 0;    // list item: it lies partly outside its list
};

enum class HitResult : std::uint8_t { Inside = 0, Clipped = 1, None = 2 };

struct ItemHit {
    std::int32_t index = 0;
    float area = 0;
    HitResult result = HitResult::None;
};

enum class StepperTag : std::uint32_t { Arrow = 0, Track = 1, Nothing = 2 };

struct StepperPart {
    StepperTag tag = StepperTag::Nothing;
    std::int32_t step = 0;  // arrow: -1 decrement, +1 increment
    float width = 0;        // track: its width in UI units
};

struct ListItem {
    std::uint64_t node;
    std::int32_t index;
};
inline constexpr std::size_t MAX_LIST_ITEMS = 512;
using ListItems = FixedVec<ListItem, MAX_LIST_ITEMS>;

// Whether (px, py) lies in valid bounds, with 0.001 of slack on every side.
bool bounds_contain(const NodeBounds& b, float px, float py);

struct ClipVerdict {
    bool may_hit;
    bool clipped;
};
// Whether an item with bounds `item` may be hit inside a list clipped to `clip`.
ClipVerdict clip_rule(const NodeBounds& clip, const NodeBounds& item, float px, float py);


// While one is in scope, every search (and the job's loops that ask
// frame_job_budget_left) draws on one budget of FRAME_JOB_READ_BUDGET guarded
// reads, FRAME_JOB_FAILED_READ_BUDGET of which may fail; a search called with
// none in scope opens its own. Scopes nest: the outermost one owns the
// budget. Used only by the thread that holds the hover's busy word (or a
// test).
class FrameJobBudget {
public:
    FrameJobBudget();
    ~FrameJobBudget();
    FrameJobBudget(const FrameJobBudget&) = delete;
    FrameJobBudget& operator=(const FrameJobBudget&) = delete;
};
// False once the budget in scope is spent: nothing more is to be read. The
// first time it says so counts one cut in `searches_cut` and notes the bound
// met in `search_bounds_met`. Always true with no budget in scope.
bool frame_job_budget_left();
// Whether the budget in scope was found spent (reads nothing).
bool frame_job_budget_spent();
// While one is in scope, the reads made (failed or not) are not the budget's
// (a focus-tree dump has its own cap).
class UncountedReads {
public:
    UncountedReads();
    ~UncountedReads();
    UncountedReads(const UncountedReads&) = delete;
    UncountedReads& operator=(const UncountedReads&) = delete;

private:
    std::uint64_t reads_, failed_;
};

// The smallest target containing (px, py), in the UI units of the screen's
// root, below the screen's controller `screen`: a focusable widget without
// children, or an item of a list (`screen` may be the list itself). `mgr`:
// the screen is of the MGR family. `best` changes only for a target smaller
// than the one it holds, so the screens of a stack can share one; the winner
// records `screen` as its controller.
void find_hover_candidate(std::uint64_t base, std::uint64_t screen, bool mgr, float px, float py,
                          HoverCandidate& best);
ItemHit find_list_item_at(std::uint64_t base, std::uint64_t list_node, float px, float py, std::uint64_t depth,
                          const NodeBounds& clip);
// For a list whose controller may not be asked: child positions stand in for
// the game's item indices.
ItemHit find_item_fallback(const ItemHit& prior, std::uint64_t base, std::uint64_t list_node, float px, float py);
// The items shown, in position order; none when the budget ended the walk
// before its end (a part of the list is not the list).
ListItems list_visible_items(std::uint64_t base, std::uint64_t list_node);
StepperPart find_stepper_part(std::uint64_t base, std::uint64_t node, float px, float py, std::uint64_t depth);
bool has_content_node(std::uint64_t base, std::uint64_t node, std::uint64_t depth);

}  // namespace mx::controls
