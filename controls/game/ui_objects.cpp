#include "controls/game/ui_objects.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "controls/game/ui_functions.h"

namespace mx::controls {

FocusStack read_focus_stack(std::uint64_t ui_system) {
    FocusStack stack;
    const auto count = read_or_zero<std::uint32_t>(ui_system + UI_STACK_COUNT);
    const auto array = read_or_zero<std::uint64_t>(ui_system + UI_STACK_ARRAY);
    if (!is_plausible_pointer(array) || count < 1 || count > MAX_STACK_ENTRIES) return stack;
    for (std::uint32_t i = count; i-- > 0;) {
        const auto entry = read_or_zero<std::uint64_t>(array + 8 * std::uint64_t{i});
        if (!is_plausible_pointer(entry)) continue;
        // The count and the array side by side in one read; apart only when that fails.
        std::uint8_t block[ENTRY_SCREENS + 8 - ENTRY_SCREEN_COUNT];
        std::uint32_t screens = 0;
        std::uint64_t screen_array = 0;
        if (read_game_memory(entry + ENTRY_SCREEN_COUNT, block, sizeof block)) {
            std::memcpy(&screens, block, sizeof screens);
            std::memcpy(&screen_array, block + (ENTRY_SCREENS - ENTRY_SCREEN_COUNT), sizeof screen_array);
        } else {
            const auto count = read_game<std::uint32_t>(entry + ENTRY_SCREEN_COUNT);
            if (!count) continue;
            screens = *count;
            screen_array = read_or_zero<std::uint64_t>(entry + ENTRY_SCREENS);
        }
        if (screens == 0 || screens > MAX_ENTRY_SCREENS || !is_plausible_pointer(screen_array)) continue;
        stack.push_back({screens, screen_array});
    }
    return stack;
}

ScreenRecord read_screen_record(std::uint64_t record) {
    std::uint8_t block[SCREEN_KIND + 1];
    ScreenRecord r;
    if (read_game_memory(record, block, sizeof block)) {
        std::memcpy(&r.controller, block + SCREEN_CONTROLLER, sizeof r.controller);
        r.kind = block[SCREEN_KIND];
    } else {
        r.controller = read_or_zero<std::uint64_t>(record + SCREEN_CONTROLLER);
        r.kind = read_or_zero<std::uint8_t>(record + SCREEN_KIND);
    }
    return r;
}

namespace {

std::optional<std::uint64_t> class_in_image(std::uint64_t base, std::uint64_t p) {
    if (!is_plausible_pointer(p)) return std::nullopt;
    const auto klass = read_game<std::uint64_t>(p);
    if (!klass || *klass < base || *klass - base >= GAME_CLASS_SPAN) return std::nullopt;
    return klass;
}

}  // namespace

std::uint64_t game_class(std::uint64_t base, std::uint64_t p) { return class_in_image(base, p).value_or(0); }

bool is_game_object(std::uint64_t base, std::uint64_t p) { return class_in_image(base, p).has_value(); }

bool has_class(std::uint64_t base, std::uint64_t object, std::uint32_t class_rva) {
    if (!is_plausible_pointer(object)) return false;
    const auto klass = read_game<std::uint64_t>(object);
    return klass && *klass == base + class_rva;
}

bool is_node_shown(std::uint64_t base, std::uint64_t node) {
    if (!is_game_object(base, node)) return false;
    // The flags and the visible byte in one read; only when that fails are
    // they read apart, since unreadable flags alone do not hide a node: the
    // visible byte first, the flags only when it says visible.
    std::uint8_t block[NODE_VISIBLE + 1 - NODE_FLAGS];
    if (read_game_memory(node + NODE_FLAGS, block, sizeof block)) {
        std::uint32_t flags;
        std::memcpy(&flags, block, sizeof flags);
        return (flags & NODE_HIDDEN_FLAG) == 0 && block[NODE_VISIBLE - NODE_FLAGS] == 1;
    }
    const auto visible = read_game<std::uint8_t>(node + NODE_VISIBLE);
    if (!visible || *visible != 1) return false;
    const auto flags = read_game<std::uint32_t>(node + NODE_FLAGS);
    return !flags || (*flags & NODE_HIDDEN_FLAG) == 0;
}

namespace {

bool is_finite_f32(float v) { return std::fabs(v) <= std::numeric_limits<float>::max(); }

}  // namespace

// The game's bounds function walks the node's parents itself: only a chain
// that ends (at 0 or at a self-parent) within 32 links is handed to it. A
// link we fail to read is one that walk would fault on, so it fails the chain.
std::uint32_t ancestor_links(std::uint64_t base, std::uint64_t node) {
    std::optional<std::uint64_t> parent = read_game<std::uint64_t>(node + NODE_PARENT);
    for (std::uint32_t look = 1; look <= 32; ++look) {
        if (!parent) return 0;
        if (*parent == 0) return look;
        if (!is_game_object(base, *parent)) return 0;
        const auto above = read_game<std::uint64_t>(*parent + NODE_PARENT);
        if (above && *above == *parent) return look;
        parent = above;
    }
    return 0;
}

NodeBounds node_bounds(std::uint64_t base, std::uint64_t node) {
    if (!is_game_object(base, node) || ancestor_links(base, node) == 0) return {};
    return ask_node_bounds(base, node);
}

NodeBounds ask_node_bounds(std::uint64_t base, std::uint64_t node) {
    NodeBounds bounds{};
    float box[4] = {0, 0, 0, 0};
    game_function<NodeBoundsFn>(base, NODE_BOUNDS_FN)(node, box);
    for (float v : box)
        if (!is_finite_f32(v)) return bounds;
    if (!(box[2] > 0.0001f) || !(box[3] > 0.0001f)) return bounds;
    return {1, box[0], box[1], box[2], box[3]};
}

std::uint64_t find_root(std::uint64_t node) {
    for (int i = 0; i < 16; ++i) {
        const auto parent = read_or_zero<std::uint64_t>(node + NODE_PARENT);
        if (parent == node || !is_plausible_pointer(parent)) break;
        node = parent;
    }
    return node;
}

bool listeners_are_safe(std::uint64_t base, std::uint64_t controller) {
    // A word we failed to read is one the focusable test would walk and fault
    // on: only a listener record read as 0 (or a count read as 0) is safe.
    const auto record = read_game<std::uint64_t>(controller + CONTROLLER_LISTENERS);
    if (!record) return false;
    if (*record == 0) return true;
    if (!is_plausible_pointer(*record)) return false;
    const auto array = read_or_zero<std::uint64_t>(*record + LISTENERS_ARRAY);
    const auto count = read_game<std::uint16_t>(*record + LISTENERS_COUNT);
    if (!count) return false;
    if (*count == 0) return true;
    if (!is_plausible_pointer(array) || *count > 64) return false;
    for (std::uint16_t i = 0; i < *count; ++i) {
        const auto listener = read_game<std::uint64_t>(array + 8 * std::uint64_t{i});
        if (!listener) return false;
        if (*listener != 0 && !is_game_object(base, *listener)) return false;
    }
    return true;
}

UiPoint map_pointer(std::uint64_t base, std::uint64_t root, float x, float y) {
    return map_into(node_bounds(base, root), x, y);
}

UiPoint map_into(const NodeBounds& b, float x, float y) {
    if (b.ok == 0) return {x, y};
    return {b.width * x + b.x, b.height * y + b.y};
}

bool is_active(std::uint64_t controller) {
    const auto state = read_or_zero<std::uint64_t>(controller + CONTROLLER_STATE);
    return is_plausible_pointer(state) && read_or_zero<std::uint8_t>(state + STATE_ACTIVE) != 0;
}

std::uint64_t display_node(std::uint64_t controller) {
    const auto holder = read_or_zero<std::uint64_t>(controller + CONTROLLER_HOLDER);
    if (!is_plausible_pointer(holder)) return 0;
    const auto node = read_or_zero<std::uint64_t>(holder + HOLDER_NODE);
    return is_plausible_pointer(node) ? node : 0;
}

bool is_focusable(std::uint64_t base, std::uint64_t controller, bool mgr) {
    const auto test = game_function<FocusableFn>(base, mgr ? MGR_FOCUSABLE_FN : CTRL_FOCUSABLE_FN);
    return test(controller) != 0;
}

// The count and the array lie side by side: one read. Should it fail, each
// alone would give no children too.
Children node_children(std::uint64_t node, std::uint32_t limit) {
    std::uint8_t block[NODE_CHILDREN + 8 - NODE_CHILD_COUNT];
    if (!read_game_memory(node + NODE_CHILD_COUNT, block, sizeof block)) return {};
    std::uint32_t count;
    std::uint64_t array;
    std::memcpy(&count, block, sizeof count);
    std::memcpy(&array, block + (NODE_CHILDREN - NODE_CHILD_COUNT), sizeof array);
    if (count < 1 || count > limit || !is_plausible_pointer(array)) return {};
    return {count, array};
}

}  // namespace mx::controls
