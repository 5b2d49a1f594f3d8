#include "controls/menus/node_search.h"

#include <algorithm>
#include <cstring>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_functions.h"

namespace mx::menus {
namespace {

constexpr std::uint64_t MAX_CONTROLLER_DEPTH = 7;
constexpr std::uint32_t MAX_CONTROLLER_CHILDREN = 256;
constexpr std::uint64_t MAX_ITEM_DEPTH = 6;
constexpr std::uint32_t MAX_NODE_CHILDREN = 512;
constexpr std::uint64_t MAX_STEPPER_DEPTH = 3;
constexpr std::uint32_t MAX_STEPPER_CHILDREN = 16;
constexpr std::uint32_t MAX_CONTENT_CHILDREN = 64;

// A child equal to an object on the way down to it is refused: a stale
// object that lists itself (or an ancestor) among its children would make
// the depth and breadth limits 256^7 steps. What remains of a repeated
// object (many parents listing one child) is bounded by visits: each list
// item may take ITEM_VISIT_LIMIT of them, a few times what a real item
// takes with everything below it (an item that reaches it is left, the
// next one searched), and a whole search as many as the largest list the
// breadth limit allows (it ends with what it found). The slow step says
// once that a bound was reached.
constexpr std::uint32_t ITEM_VISIT_LIMIT = 256;
constexpr std::uint64_t SEARCH_VISIT_LIMIT = std::uint64_t{MAX_NODE_CHILDREN} * ITEM_VISIT_LIMIT;
// Controllers, list item levels and the content levels below an item.
constexpr std::size_t MAX_PATH = MAX_CONTROLLER_DEPTH + MAX_ITEM_DEPTH + 4;

class Walk {
public:
    // Takes one visit; false once the search, or the item it is in, has
    // spent its visits.
    bool visit() {
        if (ended_ || item_spent_) return false;
        if (searched_ >= SEARCH_VISIT_LIMIT) {
            ended_ = true;
            cut();
            return false;
        }
        if (items_open_ != 0 && item_used_ >= ITEM_VISIT_LIMIT) {
            item_spent_ = true;
            cut();
            return false;
        }
        ++searched_;
        if (items_open_ != 0) ++item_used_;
        return true;
    }
    bool ended() const { return ended_; }
    // Whether `object` is one of the objects on the way down.
    bool on_path(std::uint64_t object) const {
        for (std::size_t i = 0; i < depth_; ++i)
            if (path_[i] == object) return true;
        return false;
    }

    // The object the walk goes down into, while in scope; `entered` is false
    // (and nothing below may be searched) when the path is full.
    class Down {
    public:
        Down(Walk& walk, std::uint64_t object) : walk_(walk), entered(walk.depth_ < MAX_PATH) {
            if (entered) walk_.path_[walk_.depth_++] = object;
        }
        ~Down() {
            if (entered) --walk_.depth_;
        }
        Down(const Down&) = delete;
        Down& operator=(const Down&) = delete;

    private:
        Walk& walk_;

    public:
        const bool entered;
    };

    // One list item's visits while in scope; an item inside an item spends
    // the outer one's.
    class Item {
    public:
        explicit Item(Walk& walk) : walk_(walk) {
            if (walk_.items_open_++ == 0) {
                walk_.item_used_ = 0;
                walk_.item_spent_ = false;
            }
        }
        ~Item() {
            if (--walk_.items_open_ == 0) walk_.item_spent_ = false;
        }
        Item(const Item&) = delete;
        Item& operator=(const Item&) = delete;

    private:
        Walk& walk_;
    };

private:
    static void cut() { controls::MENU_POINTER.searches_cut.fetch_add(1, std::memory_order_relaxed); }

    std::uint64_t path_[MAX_PATH] = {};
    std::size_t depth_ = 0;
    std::uint64_t searched_ = 0;
    std::uint32_t items_open_ = 0;
    std::uint32_t item_used_ = 0;
    bool item_spent_ = false;
    bool ended_ = false;
};

bool better(const HoverCandidate& best, float area) { return best.kind == CandidateKind::None || area < best.area; }
bool better(const ItemHit& best, float area) { return best.result == HitResult::None || area < best.area; }

float area_of(const NodeBounds& b) { return b.width * b.height; }

void offer_list_hit(const ItemHit& h, bool mgr, std::uint64_t container, std::uint64_t list, std::uint64_t node,
                    HoverCandidate& best) {
    if (h.result == HitResult::None || !(h.area > 0) || !better(best, h.area)) return;
    best = {CandidateKind::ListItem, mgr, h.index, container, list, node, h.area, static_cast<std::uint8_t>(h.result)};
}

}  // namespace

bool bounds_contain(const NodeBounds& b, float px, float py) {
    return b.ok == 1 && px >= b.x - 0.001f && px <= b.x + b.width + 0.001f && py >= b.y - 0.001f &&
           py <= b.y + b.height + 0.001f;
}

ClipVerdict clip_rule(const NodeBounds& clip, const NodeBounds& item, float px, float py) {
    if (clip.ok != 1) return {true, false};
    if (item.x >= clip.x - 1 && item.y >= clip.y - 1 && item.x + item.width <= clip.x + clip.width + 1 &&
        item.y + item.height <= clip.y + clip.height + 1)
        return {true, false};
    // A partly hidden item is hit only when it is big and mostly visible, so
    // a sliver at the list's edge does not steal the pointer from its neighbour.
    if (!bounds_contain(clip, px, py) || item.width < 300 || item.height < 300) return {false, true};
    const float visible_w = std::min(item.x + item.width, clip.x + clip.width) - std::max(item.x, clip.x);
    const float visible_h = std::min(item.y + item.height, clip.y + clip.height) - std::max(item.y, clip.y);
    const bool mostly = visible_w > 0 && visible_h > 0 && visible_w * visible_h >= 0.4f * item.width * item.height;
    return {mostly, true};
}

namespace {

ItemHit items_at(Walk& walk, std::uint64_t base, std::uint64_t b, float px, float py, std::uint64_t depth,
                 const NodeBounds& clip);
bool content_below(Walk& walk, std::uint64_t base, std::uint64_t node, std::uint64_t depth);

void hover_below(Walk& walk, std::uint64_t base, std::uint64_t container, std::uint64_t c, bool mgr, float px,
                 float py, std::uint64_t depth, HoverCandidate& best) {
    if (depth >= MAX_CONTROLLER_DEPTH || !is_game_object(base, c) || !is_active(c)) return;
    const Walk::Down down(walk, c);
    if (!down.entered) return;
    const FamilyOffsets& f = family(mgr);
    const auto children = read_or_zero<std::uint64_t>(c + f.children);
    const auto count = read_or_zero<std::uint16_t>(c + f.child_count);

    if (is_plausible_pointer(children) && count >= 1 && count <= MAX_CONTROLLER_CHILDREN) {
        for (std::uint32_t i = 0; i < count && walk.visit(); ++i) {
            const auto m = read_or_zero<std::uint64_t>(children + 8 * std::uint64_t{i});
            if (walk.on_path(m) || !is_game_object(base, m) || !is_active(m)) continue;
            const std::uint64_t n = display_node(m);
            if (n == 0 || !is_node_shown(base, n)) continue;
            const auto own_children = read_game<std::uint16_t>(m + f.child_count);
            const bool has_children = own_children && *own_children != 0;
            if (has_children) hover_below(walk, base, container, m, mgr, px, py, depth + 1, best);
            if (walk.ended()) return;
            if (!listeners_are_safe(base, m) || !is_focusable(base, m, mgr)) continue;
            if (read_or_zero<std::uint32_t>(m + f.list_flag) != 0) {
                const NodeBounds clip = node_bounds(base, n);
                offer_list_hit(items_at(walk, base, n, px, py, 0, clip), mgr, container, m, n, best);
            } else if (!has_children) {
                // A controller with children and no list flag is a panel, never a target itself.
                const NodeBounds b = node_bounds(base, n);
                const float area = area_of(b);
                if (!bounds_contain(b, px, py) || !(area > 0) || !better(best, area)) continue;
                best.kind = CandidateKind::Widget;
                best.mgr = mgr;
                best.controller = container;
                best.target = n;
                best.area = area;
                best.clipped = 0;
            }
        }
        return;
    }

    // No usable children: the searched controller may be a list itself.
    if (read_or_zero<std::uint32_t>(c + f.list_flag) == 0) return;
    const std::uint64_t n = display_node(c);
    if (n == 0) return;
    const bool may_ask = listeners_are_safe(base, c);
    if (may_ask && !is_focusable(base, c, mgr)) return;
    const NodeBounds clip = node_bounds(base, n);
    ItemHit h;
    if (is_node_shown(base, n)) h = items_at(walk, base, n, px, py, 0, clip);
    // A controller the game may not be asked about still gets its items, by position.
    if (!may_ask) h = find_item_fallback(h, base, n, px, py);
    offer_list_hit(h, mgr, container, c, n, best);
}

// The items below a node already known to be shown.
ItemHit items_at(Walk& walk, std::uint64_t base, std::uint64_t b, float px, float py, std::uint64_t depth,
                 const NodeBounds& clip) {
    ItemHit result;
    if (depth >= MAX_ITEM_DEPTH) return result;
    const Walk::Down down(walk, b);
    if (!down.entered) return result;
    const Children items = node_children(b, MAX_NODE_CHILDREN);
    if (items.count == 0) return result;
    const bool provider = game_function<ItemProviderFn>(base, ITEM_PROVIDER_FN)(b) != 0;
    for (std::uint32_t i = 0; i < items.count; ++i) {
        const Walk::Item item_visits(walk);
        if (!walk.visit()) break;
        const std::uint64_t p = items.at(i);
        if (walk.on_path(p) || !is_node_shown(base, p)) continue;
        const ItemHit nested = items_at(walk, base, p, px, py, depth + 1, clip);
        if (nested.result != HitResult::None && better(result, nested.area)) result = nested;
        // A list without a provider has no items of its own: only nested lists with one do.
        if (!provider || !content_below(walk, base, p, 0)) continue;
        const NodeBounds item = node_bounds(base, p);
        if (item.ok != 1) continue;
        const ClipVerdict verdict = clip_rule(clip, item, px, py);
        const float area = area_of(item);
        if (!verdict.may_hit || !bounds_contain(item, px, py) || !better(result, area)) continue;
        // Every negative index is the game's none, not only -1.
        const std::int32_t index = game_function<ItemIndexFn>(base, ITEM_INDEX_FN)(b, i);
        if (index < 0) continue;
        result = {index, area, verdict.clipped ? HitResult::Clipped : HitResult::Inside};
    }
    return result;
}

bool content_below(Walk& walk, std::uint64_t base, std::uint64_t node, std::uint64_t depth) {
    const Walk::Down down(walk, node);
    if (!down.entered) return false;
    const Children children = node_children(node, MAX_CONTENT_CHILDREN);
    for (std::uint32_t i = 0; i < children.count && walk.visit(); ++i) {
        const std::uint64_t o = children.at(i);
        if (!is_plausible_pointer(o) || walk.on_path(o)) continue;
        const auto k = read_or_zero<std::uint64_t>(o);
        if (k == base + CONTENT_CLASS || (depth == 0 && k == base + DIRECT_CONTENT_CLASS)) return true;
        if (depth < 2 && content_below(walk, base, o, depth + 1)) return true;
    }
    return false;
}

StepperPart stepper_below(Walk& walk, std::uint64_t base, std::uint64_t node, float px, float py,
                          std::uint64_t depth) {
    if (depth > MAX_STEPPER_DEPTH || !is_node_shown(base, node)) return {};
    const Walk::Down down(walk, node);
    if (!down.entered) return {};
    const Children children = node_children(node, MAX_STEPPER_CHILDREN);
    if (children.count == 0) return {};

    if (has_class(base, node, VALUE_STEPPER_CLASS) && children.count >= 5) {
        auto arrow = [&](std::uint32_t position) -> NodeBounds {
            const std::uint64_t a = children.at(position);
            if (!is_node_shown(base, a) || !has_class(base, a, BUTTON_CLASS)) return {};
            return node_bounds(base, a);
        };
        const NodeBounds decrement = arrow(3);
        if (bounds_contain(decrement, px, py)) return {StepperTag::Arrow, -1, 0};
        if (bounds_contain(arrow(4), px, py)) return {StepperTag::Arrow, +1, 0};
        const NodeBounds own = node_bounds(base, node);
        if (own.ok == 1) {
            // The track runs from the stepper's left edge to its decrement arrow.
            const float end = decrement.ok == 1 ? decrement.x : own.x + own.width;
            if (px >= own.x - 120 && px < end && py >= own.y && py <= own.y + own.height)
                return {StepperTag::Track, 0, std::max(end - own.x, 160.0f)};
        }
    }
    for (std::uint32_t i = 0; i < children.count && walk.visit(); ++i) {
        const std::uint64_t child = children.at(i);
        if (walk.on_path(child)) continue;
        const StepperPart part = stepper_below(walk, base, child, px, py, depth + 1);
        if (part.tag != StepperTag::Nothing) return part;
    }
    if (depth == 0 && children.count > 2) {
        const std::uint64_t third = children.at(2);
        if (is_node_shown(base, third)) {
            const NodeBounds b = node_bounds(base, third);
            if (b.ok == 1 && b.width >= 180 && bounds_contain(b, px, py)) return {StepperTag::Track, 0, b.width};
        }
    }
    return {};
}

}  // namespace

void find_hover_candidate(std::uint64_t base, std::uint64_t container, std::uint64_t c, bool mgr, float px, float py,
                          std::uint64_t depth, HoverCandidate& best) {
    Walk walk;
    hover_below(walk, base, container, c, mgr, px, py, depth, best);
}

ItemHit find_list_item_at(std::uint64_t base, std::uint64_t b, float px, float py, std::uint64_t depth,
                          const NodeBounds& clip) {
    if (depth >= MAX_ITEM_DEPTH || !is_node_shown(base, b)) return {};
    Walk walk;
    return items_at(walk, base, b, px, py, depth, clip);
}

ItemHit find_item_fallback(const ItemHit& prior, std::uint64_t base, std::uint64_t b, float px, float py) {
    if (prior.result != HitResult::None) return prior;
    ItemHit result;
    if (!is_node_shown(base, b)) return result;
    const NodeBounds clip = node_bounds(base, b);
    // Some lists wrap their items in one inner node.
    std::uint64_t holder = b;
    const Children outer = node_children(b, MAX_NODE_CHILDREN);
    if (outer.count == 1) {
        const std::uint64_t v = outer.at(0);
        if (is_node_shown(base, v) && read_or_zero<std::uint32_t>(v + NODE_CHILD_COUNT) >= 2) holder = v;
    }
    Walk walk;
    const Walk::Down list(walk, b);
    const Walk::Down inner(walk, holder);
    const Children items = node_children(holder, MAX_NODE_CHILDREN);
    for (std::uint32_t i = 0; i < items.count; ++i) {
        const Walk::Item item_visits(walk);
        if (!walk.visit()) break;
        const std::uint64_t p = items.at(i);
        if (walk.on_path(p) || !is_node_shown(base, p) || !content_below(walk, base, p, 0)) continue;
        const NodeBounds item = node_bounds(base, p);
        if (item.ok != 1) continue;
        const ClipVerdict verdict = clip_rule(clip, item, px, py);
        const float area = area_of(item);
        if (!verdict.may_hit || !bounds_contain(item, px, py) || !better(result, area)) continue;
        result = {static_cast<std::int32_t>(i), area, verdict.clipped ? HitResult::Clipped : HitResult::Inside};
    }
    return result;
}

ListItems list_visible_items(std::uint64_t base, std::uint64_t l) {
    ListItems kept;
    // The list node is handed to the game's item functions below.
    if (!is_game_object(base, l)) return kept;
    const Children items = node_children(l, MAX_NODE_CHILDREN);
    if (items.count == 0) return kept;
    const bool provider = game_function<ItemProviderFn>(base, ITEM_PROVIDER_FN)(l) != 0;
    const auto item_index = game_function<ItemIndexFn>(base, ITEM_INDEX_FN);
    Walk walk;
    const Walk::Down list(walk, l);
    for (std::uint32_t j = 0; j < items.count; ++j) {
        const Walk::Item item_visits(walk);
        if (!walk.visit()) break;
        const std::uint64_t p = items.at(j);
        if (walk.on_path(p) || !is_node_shown(base, p) || !content_below(walk, base, p, 0)) continue;
        const std::int32_t index = provider ? item_index(l, j) : static_cast<std::int32_t>(j);
        if (index >= 0) kept.push_back({p, index});
    }
    return kept;
}

bool has_content_node(std::uint64_t base, std::uint64_t node, std::uint64_t depth) {
    Walk walk;
    const Walk::Item item_visits(walk);
    return content_below(walk, base, node, depth);
}

StepperPart find_stepper_part(std::uint64_t base, std::uint64_t node, float px, float py, std::uint64_t depth) {
    Walk walk;
    const Walk::Item item_visits(walk);
    return stepper_below(walk, base, node, px, py, depth);
}

}  // namespace mx::menus
