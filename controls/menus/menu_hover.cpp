#include "controls/menus/menu_hover.h"

#include <cmath>
#include <optional>
#include <utility>

#include "controls/menus/focus_tree.h"
#include "controls/menus/list_controls.h"
#include "controls/menus/node_search.h"
#include "controls/game/ui_objects.h"
#include "host/process/clock.h"

namespace mx::controls {

constinit MenuHoverState MENU_HOVER;

namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

// A screen is left alone this long after its UI system's focus stack changed
// (a screen opening, closing or being replaced), and every screen this long
// after the pointer was (re)activated.
constexpr std::uint64_t STACK_SETTLE_MS = 120;
constexpr std::uint64_t POINTER_SETTLE_MS = 150;
constexpr std::uint64_t MAX_HOVER_SCREENS = 256;
// Hovering waits until the pointer leaves its anchor by this much, in window units.
constexpr float ANCHOR_RADIUS = 0.012f;

constexpr std::uint32_t CTRL_MODE = 3;
constexpr std::uint32_t MGR_MODE = 2;

std::uint64_t rotl(std::uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

std::uint64_t since(std::uint64_t t, std::uint64_t then) { return t > then ? t - then : 0; }

float as_float(std::uint32_t bits) { return __builtin_bit_cast(float, bits); }
std::uint32_t bits_of(float v) { return __builtin_bit_cast(std::uint32_t, v); }

// Changes when a screen opens, closes or is replaced: each entry's size and
// array, its first screen record and that record's controller.
std::uint64_t stack_signature(const FocusStack& stack) {
    std::uint64_t g = 0;
    for (const FocusStackEntry& e : stack) {
        const auto f = read_or_zero<std::uint64_t>(e.screens);
        const std::uint64_t k = is_plausible_pointer(f) ? read_or_zero<std::uint64_t>(f) : 0;
        g = rotl(g, 7) ^ e.screen_count ^ rotl(e.screens, 17) ^ rotl(f, 29) ^ rotl(k, 41);
    }
    return g;
}

void focus(std::uint64_t base, bool mgr, std::uint64_t screen_controller, std::uint64_t node) {
    const FocusRequest request{node};
    game_function<FocusFn>(base, mgr ? MGR_FOCUS_FN : CTRL_FOCUS_FN)(screen_controller, &request,
                                                                     mgr ? MGR_MODE : CTRL_MODE);
}

// The best target under the pointer over all screens of the stack; the
// smaller area wins, the first found a tie.
HoverCandidate search_screens(std::uint64_t base, const FocusStack& stack, float x, float y) {
    HoverCandidate best;
    for (const FocusStackEntry& e : stack) {
        for (std::uint64_t j = 0; j < e.screen_count; ++j) {
            if (!frame_job_budget_left()) return best;
            const auto s = read_or_zero<std::uint64_t>(e.screens + 8 * j);
            if (!is_plausible_pointer(s)) continue;
            const ScreenRecord record = read_screen_record(s);
            const std::uint8_t kind = record.kind;
            if (kind > 1) continue;
            const std::uint64_t o = record.controller;
            if (!is_game_object(base, o) || !is_active(o)) continue;
            const std::uint64_t n = display_node(o);
            if (n == 0 || !is_node_shown(base, n)) continue;
            const UiPoint p = map_pointer(base, find_root(n), x, y);
            find_hover_candidate(base, o, kind == 1, p.x, p.y, best);
        }
    }
    return best;
}

// What a UI system's hover pass said of the job's pointer.
enum class PassAnswer : std::uint8_t {
    NotAllowed,  // not settled enough: no word on it
    Nothing,     // nothing under the pointer
    Item,        // an item under it, or a focus the pointer must not take back
    Stopped,     // the job's budget ended the search: no word on it
};

PassAnswer answer_of(bool over) { return over ? PassAnswer::Item : PassAnswer::Nothing; }

// The anchor holds the pointer where a focus was moved for it (a clipped
// item, a wheel step, a scroll bar drag).
bool inside_anchor(const HoverFrame& frame) {
    return MENU_POINTER.anchor_set.load(RELAXED) == 1 &&
           std::fabs(frame.x - as_float(MENU_POINTER.anchor_x.load(RELAXED))) < ANCHOR_RADIUS &&
           std::fabs(frame.y - as_float(MENU_POINTER.anchor_y.load(RELAXED))) < ANCHOR_RADIUS;
}

bool scroll_bar_dragged() {
    return MENU_POINTER.list_mode.load(RELAXED) == static_cast<std::uint8_t>(ListMode::ScrollbarDrag);
}

// One UI system's hover pass, and what it says of the pointer.
PassAnswer hover_pass(const HoverFrame& frame, std::uint32_t slot, const FocusStack& stack) {
    MenuHoverState& h = MENU_HOVER;
    const std::uint64_t g = stack_signature(stack);
    if (std::exchange(h.stack_signature[slot], g) != g) {
        h.stack_changed_ms[slot] = frame.t;
        // What the last pass found was under the screens before.
        h.slot_over_item[slot] = 1;
    }

    std::uint64_t screens = 0;
    for (const FocusStackEntry& e : stack) screens += e.screen_count;
    if (screens < 1 || screens > MAX_HOVER_SCREENS || since(frame.t, h.stack_changed_ms[slot]) < STACK_SETTLE_MS ||
        since(frame.t, MENU_POINTER.pointer_since_ms.load(RELAXED)) < POINTER_SETTLE_MS)
        return PassAnswer::NotAllowed;

    // Only a moved pointer moves the focus: the keyboard's focus stays while
    // the mouse rests, and the last pass's word on this spot stands.
    std::atomic<std::uint64_t>& history = MENU_POINTER.pointer_history[slot];
    std::uint64_t seen = history.load(RELAXED);
    if (seen == frame.packed)
        return answer_of(h.slot_over_item[slot] != 0 || scroll_bar_dragged() || inside_anchor(frame));
    // Seen from here on, unless the search below is stopped: a stopped pass
    // leaves the spot to the next job's. A reset that refilled the history
    // meanwhile keeps its words.
    auto mark_seen = [&](bool over) {
        history.compare_exchange_strong(seen, frame.packed, RELAXED);
        h.slot_over_item[slot] = over ? 1 : 0;
        return answer_of(over);
    };
    // The run's first pointer: no hover until it moves, and a click there
    // is the game's (it counts as over an item).
    if (seen == (frame.packed ^ POINTER_FILL_MARK)) return mark_seen(true);
    // A scroll bar drag owns the list: the anchor it keeps is a frame behind
    // a fast drag, and the band reaches into the items.
    if (scroll_bar_dragged()) return mark_seen(true);
    if (inside_anchor(frame)) return mark_seen(true);
    MENU_POINTER.anchor_set.store(0, RELAXED);

    const HoverCandidate best = search_screens(frame.base, stack, frame.x, frame.y);
    // A search the job's budget stopped may have missed the target.
    if (frame_job_budget_spent()) return PassAnswer::Stopped;
    if (best.kind == CandidateKind::None) return mark_seen(false);
    if (best.clipped == 1) {
        // A partly shown item scrolls its list when focused: the item then
        // under the pointer must not take the focus straight back.
        MENU_POINTER.anchor_x.store(bits_of(frame.x), RELAXED);
        MENU_POINTER.anchor_y.store(bits_of(frame.y), RELAXED);
        MENU_POINTER.anchor_set.store(1, RELAXED);
    }
    const bool mgr = best.mgr == 1;
    if (best.kind == CandidateKind::Widget) {
        focus(frame.base, mgr, best.controller, best.target);
        return mark_seen(true);
    }
    // A list in a sub-controller: its node gets the screen's focus first.
    if (best.target != best.controller) focus(frame.base, mgr, best.controller, best.node);
    // The same list given the same index again would undo the keyboard's
    // moves every time the pointer twitches over that item.
    if (std::exchange(h.last_list, best.target) == best.target &&
        std::exchange(h.last_index, best.index) == best.index)
        return mark_seen(true);
    h.last_index = best.index;
    select_list_index(frame.base, best.target, mgr, best.index);
    return mark_seen(true);
}

bool take_busy() { return MENU_HOVER.busy.exchange(1, std::memory_order_acquire) == 0; }
void release_busy() { MENU_HOVER.busy.store(0, std::memory_order_release); }

}  // namespace

bool select_list_index(std::uint64_t base, std::uint64_t target, bool mgr, std::int32_t index) {
    const FamilyOffsets& f = family(mgr);
    const auto current = read_game<std::int32_t>(target + f.current_index);
    if (!current || *current == index) return false;
    // The request's two words are read before they are written.
    if (!read_game<std::uint64_t>(target + f.requested_index)) return false;
    const std::int32_t request[2] = {index, -1};
    write_game_field(target + f.requested_index, request);
    game_function<SelectIndexFn>(base, mgr ? MGR_SELECT_INDEX_FN : CTRL_SELECT_INDEX_FN)(target,
                                                                                         mgr ? MGR_MODE : CTRL_MODE, 1);
    return true;
}

void run_hover_job() {
    if (MENU_POINTER.hover_on.load(RELAXED) == 0 || !take_busy()) return;
    const std::uint32_t requests = MENU_POINTER.tree_requests.load(RELAXED);
    const std::uint32_t served = MENU_POINTER.trees_served.load(RELAXED);
    // Set last by its writer, with release: once it reads set, the pointer
    // and its history words are the ones written before it.
    const bool pointer_set = MENU_POINTER.pointer_set.load(std::memory_order_acquire) != 0;
    if (requests == served && !pointer_set) {
        release_busy();
        return;
    }
    HoverFrame frame{};
    frame.base = MENU_POINTER.game_base.load(RELAXED);
    frame.t = now_ms();
    frame.x = as_float(MENU_POINTER.pointer_x.load(RELAXED));
    frame.y = as_float(MENU_POINTER.pointer_y.load(RELAXED));
    frame.packed = pack_pointer(frame.x, frame.y);
    frame.left_held = MENU_POINTER.left_held.load(RELAXED) != 0;

    bool allowed = false;
    bool over = false;
    bool list_screen = false;
    // One budget of reads for the job's work over every UI system; once it is
    // spent only the focus-tree requests are served.
    const FrameJobBudget budget;
    for (std::uint32_t i = 0; i < UI_SYSTEM_SLOTS; ++i) {
        const std::uint64_t u = MENU_POINTER.ui_systems[i].load(RELAXED);
        if (u == 0) continue;
        const bool work = frame_job_budget_left();
        if (!work && requests == served) continue;
        FocusStack stack;
        {
            std::optional<UncountedReads> past_the_budget;
            if (!work) past_the_budget.emplace();
            if (!has_class(frame.base, u, UI_SYSTEM_CLASS)) {
                // The object died; the slot goes to the next new UI system
                // (unless one claimed it meanwhile).
                std::uint64_t seen = u;
                MENU_POINTER.ui_systems[i].compare_exchange_strong(seen, 0, RELAXED);
                continue;
            }
            stack = read_focus_stack(u);
        }
        if (stack.empty()) continue;
        if (requests != served) {
            const UncountedReads dump;
            (void)write_focus_trees(frame.base, u, stack, frame.x, frame.y);
        }
        if (!pointer_set || !work) continue;
        const PassAnswer answer = hover_pass(frame, i, stack);
        allowed = allowed || answer != PassAnswer::NotAllowed;
        over = over || answer == PassAnswer::Item;
        list_screen = run_list_controls(frame, u, stack) || list_screen;
    }

    // Requests made during this job are the next job's.
    if (requests != served) MENU_POINTER.trees_served.store(requests, RELAXED);
    if (frame_job_budget_spent()) {
        // A job its budget stopped did not look at every screen: it says
        // nothing of the pointer, which stays pending for the click rule.
        take_back_answer();
    } else {
        if (!list_screen) {
            MENU_POINTER.over_control.store(0, RELAXED);
            MENU_POINTER.list_mode.store(static_cast<std::uint8_t>(ListMode::Idle), RELAXED);
        }
        // The run's answer: an item under the pointer for any UI system
        // (a scroll bar drag holds one), nothing only when every pass said so.
        if (allowed) answer_pointer(frame.packed, over || scroll_bar_dragged());
    }
    MENU_HOVER.left_was_held = frame.left_held ? 1 : 0;
    MENU_POINTER.hover_ran.store(allowed ? 1 : 0, RELAXED);
    release_busy();
}

}  // namespace mx::controls

extern "C" std::uint64_t MX_GAME_CALL mx_menu_hover_step(std::uint64_t, std::uint64_t, std::uint64_t,
                                                         std::uint64_t) {
    mx::controls::run_hover_job();
    return mx::controls::MENU_POINTER.game_base.load(std::memory_order_relaxed) + mx::controls::UI_FRAME_JOB_FN;
}
