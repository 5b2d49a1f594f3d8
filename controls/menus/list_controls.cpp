#include "controls/menus/list_controls.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "controls/menus/node_search.h"

namespace mx::controls {
namespace {

constexpr auto RELAXED = std::memory_order_relaxed;

constexpr std::uint32_t MIN_LIST_CHILDREN = 2;
constexpr std::uint32_t MAX_LIST_CHILDREN = 512;

// The scroll bar band: from just inside the list's right edge to a little
// beyond it, in window units.
constexpr float BAR_INSIDE = 0.004f;
constexpr float BAR_OUTSIDE = 0.022f;

struct ListScreen {
    std::uint64_t controller;  // O, of the CTRL family
    std::uint64_t root;        // R, the controller's display node
    std::uint64_t list;        // L, the list node
};

bool has_list_children(std::uint64_t node) {
    const Children c = node_children(node, MAX_LIST_CHILDREN);
    return c.count >= MIN_LIST_CHILDREN;
}

// The first screen of the stack that is a list screen: a CTRL screen whose
// controller has the list-screen class and shows either a list node or one
// shown list node inside it.
bool find_list_screen(std::uint64_t base, const FocusStack& stack, ListScreen& out) {
    for (const FocusStackEntry& e : stack) {
        for (std::uint64_t j = 0; j < e.screen_count; ++j) {
            if (!frame_job_budget_left()) return false;
            const auto s = read_or_zero<std::uint64_t>(e.screens + 8 * j);
            if (!is_plausible_pointer(s)) continue;
            const ScreenRecord record = read_screen_record(s);
            if (record.kind != 0) continue;
            const std::uint64_t o = record.controller;
            if (!has_class(base, o, LIST_SCREEN_CONTROLLER_CLASS) || !is_active(o)) continue;
            const std::uint64_t r = display_node(o);
            if (r == 0 || !is_node_shown(base, r)) continue;
            const Children rc = node_children(r, MAX_LIST_CHILDREN);
            if (rc.count == 1) {
                const std::uint64_t f = rc.at(0);
                if (is_node_shown(base, f) && has_class(base, f, LIST_NODE_CLASS) && has_list_children(f)) {
                    out = {o, r, f};
                    return true;
                }
            }
            if (rc.count >= MIN_LIST_CHILDREN && has_class(base, r, LIST_NODE_CLASS)) {
                out = {o, r, r};
                return true;
            }
        }
    }
    return false;
}

// Truncates towards 0, saturating at the i32 range; NaN gives 0.
std::int32_t truncate_i32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<std::int32_t>(v);
}

// Where the list's right edge and its top and bottom lie, in window units.
struct BarGeometry {
    bool known = false;
    float rx = 0, ry1 = 0, ry2 = 0;
};

BarGeometry bar_geometry(const NodeBounds& list, const NodeBounds& stage) {
    if (list.ok != 1 || stage.ok != 1 || !(list.width > 1) || !(list.height > 1) || !(stage.width > 1) ||
        !(stage.height > 1))
        return {};
    return {true, (list.x + list.width - stage.x) / stage.width, (list.y - stage.y) / stage.height,
            (list.y + list.height - stage.y) / stage.height};
}

void select_on(std::uint64_t base, std::uint64_t list_controller, std::int32_t index) {
    if (!select_list_index(base, list_controller, false, index)) return;
    MENU_HOVER.last_list = list_controller;
    MENU_HOVER.last_index = index;
}

// The visible item nearest to the target row, the ends taking what lies beyond them.
std::int32_t scroll_target(const ListItems& items, std::uint32_t item_count, float f) {
    const std::int32_t first = items[0].index;
    const std::int32_t last = items[items.size() - 1].index;
    const std::int64_t total = item_count >= MIN_LIST_CHILDREN && item_count <= MAX_LIST_CHILDREN
                                   ? std::int64_t{item_count}
                                   : std::max<std::int64_t>(std::int64_t{last} + 1, items.size());
    std::int64_t target = truncate_i32(static_cast<float>(total - 1) * f + 0.5f);
    target = std::max<std::int64_t>(0, std::min(target, total - 1));
    if (target <= first) return first;
    if (target >= last) return last;
    std::int32_t chosen = first;
    std::int64_t nearest = INT64_MAX;
    for (const ListItem& item : items) {
        const std::int64_t d = std::llabs(std::int64_t{item.index} - target);
        if (d < nearest) {
            nearest = d;
            chosen = item.index;
        }
    }
    return chosen;
}

}  // namespace

bool run_list_controls(const HoverFrame& frame, std::uint64_t, const FocusStack& stack) {
    const std::uint64_t base = frame.base;
    ListScreen ls{};
    if (!find_list_screen(base, stack, ls)) return false;
    MenuHoverState& h = MENU_HOVER;

    auto mode = static_cast<ListMode>(MENU_POINTER.list_mode.load(RELAXED));
    bool new_press = false;
    if (frame.left_held) {
        new_press = h.left_was_held == 0;
    } else {
        mode = ListMode::Idle;
        MENU_POINTER.list_mode.store(static_cast<std::uint8_t>(mode), RELAXED);
    }

    // The screen's stage: the root above the list screen's node.
    const NodeBounds list_bounds = node_bounds(base, ls.root);
    const NodeBounds stage = node_bounds(base, find_root(ls.root));
    const UiPoint p = map_into(stage, frame.x, frame.y);
    const BarGeometry bar = bar_geometry(list_bounds, stage);
    const bool on_bar = bar.known && frame.x >= bar.rx - BAR_INSIDE && frame.x <= bar.rx + BAR_OUTSIDE &&
                        frame.y >= bar.ry1 && frame.y <= bar.ry2;

    const bool moved = std::exchange(h.list_pointer_last, frame.packed) != frame.packed || new_press;

    std::int32_t hit_index = 0;
    StepperPart part;
    if (!on_bar && moved && mode == ListMode::Idle) {
        for (const ListItem& item : list_visible_items(base, ls.list)) {
            if (!frame_job_budget_left()) break;
            const NodeBounds b = node_bounds(base, item.node);
            if (b.ok != 1 || !clip_rule(list_bounds, b, p.x, p.y).may_hit || !bounds_contain(b, p.x, p.y)) continue;
            hit_index = item.index;
            part = find_stepper_part(base, item.node, p.x, p.y, 0);
            break;
        }
    }
    if (mode == ListMode::Idle && moved)
        MENU_POINTER.over_control.store(on_bar || part.tag != StepperTag::Nothing ? 1 : 0, RELAXED);

    if (new_press) {
        if (on_bar) {
            mode = ListMode::ScrollbarDrag;
        } else if (part.tag != StepperTag::Nothing) {
            // The row first, so the step goes to the option under the pointer.
            select_on(base, ls.controller, hit_index);
            if (part.tag == StepperTag::Arrow) {
                MENU_POINTER.list_steps.fetch_add(part.step, RELAXED);
                h.repeat_step = part.step;
                h.next_repeat_ms = frame.t + ARROW_FIRST_REPEAT_MS;
                mode = ListMode::ArrowRepeat;
            } else {
                h.drag_ref_x = p.x;
                h.drag_step = std::min(48.0f, std::max(18.0f, part.width / 10));
                mode = ListMode::TrackDrag;
            }
        }
        // Else the click belongs to the frame thread's bindings (it accepts the hovered item).
        MENU_POINTER.list_mode.store(static_cast<std::uint8_t>(mode), RELAXED);
    }

    if (!frame.left_held) return true;
    switch (mode) {
    case ListMode::ScrollbarDrag: {
        if (bar.known) {
            const ListItems items = list_visible_items(base, ls.list);
            if (items.size() >= 2 && bar.ry1 < bar.ry2) {
                const float f = std::clamp((frame.y - bar.ry1) / (bar.ry2 - bar.ry1), 0.0f, 1.0f);
                const auto count = read_or_zero<std::uint32_t>(ls.controller + CTRL_FAMILY.list_flag);
                select_on(base, ls.controller, scroll_target(items, count, f));
            }
        }
        // The hover pass keeps off while the bar is dragged, and after it
        // until the pointer leaves where the drag ended (the job's answer
        // counts the drag as an item under the pointer).
        MENU_POINTER.anchor_x.store(__builtin_bit_cast(std::uint32_t, frame.x), RELAXED);
        MENU_POINTER.anchor_y.store(__builtin_bit_cast(std::uint32_t, frame.y), RELAXED);
        MENU_POINTER.anchor_set.store(1, RELAXED);
        break;
    }
    case ListMode::TrackDrag: {
        const std::int32_t k = truncate_i32((p.x - h.drag_ref_x) / h.drag_step);
        if (k != 0) {
            h.drag_ref_x += h.drag_step * static_cast<float>(k);
            MENU_POINTER.list_steps.fetch_add(k, RELAXED);
        }
        break;
    }
    case ListMode::ArrowRepeat:
        if (frame.t >= h.next_repeat_ms) {
            MENU_POINTER.list_steps.fetch_add(h.repeat_step, RELAXED);
            h.next_repeat_ms = frame.t + ARROW_REPEAT_MS;
        }
        break;
    case ListMode::Idle: break;
    }
    return true;
}

}  // namespace mx::controls
