/*
 * Writes the live menu state as text: each screen of the focus stack, its root widget, and the
 * controllers and list items below it, with a mark on widgets under the pointer. The data is read
 * straight out of the game's memory, so pointers are tested before they are followed, and limits
 * on depth, children and lines end the walk even if links form a loop. focus_tree_text builds the
 * whole text first; write_focus_trees then passes it to the file writer, or has it written on the
 * spot when no writer runs.
 */
#include "controls/menus/focus_tree.h"

#include "base/format.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/menus/node_search.h"
#include "controls/game/ui_functions.h"
#include "host/process/file_writer.h"
#include "host/process/files.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"

namespace mx::controls {
namespace {

constexpr std::uint64_t MAX_DUMP_DEPTH = 8;
constexpr std::uint64_t MAX_LIST_DUMP_DEPTH = 6;
constexpr std::uint32_t MAX_DUMP_CHILDREN = 256;
constexpr std::uint32_t MAX_DUMP_LIST_CHILDREN = 512;

template <class... Args>
void add_line(TreeLines& lines, FormatString<Args...> templ, const Args&... args) {
    // Each call counts as one line, so a template with its own line break would make the count too
    // low for the line limit.
    format_append(lines.text, templ, args...);
    lines.text.push_back('\n');
    ++lines.count;
}

// "game+0x..." for a class table in the game image, else the raw value.
String class_text(std::uint64_t base, std::uint64_t object) {
    const auto klass = read_or_zero<std::uint64_t>(object);
    // An offset from the image base stays the same wherever the game is loaded, so class tables
    // can be compared between dumps.
    if (klass >= base && klass - base < GAME_CLASS_SPAN) return format("game+{:#x}", klass - base);
    return format("{:#x}", klass);
}

String bounds_text(const NodeBounds& b) {
    if (b.ok != 1) return String("none");
    return format("[{:.1},{:.1} {:.1}x{:.1}]", b.x, b.y, b.width, b.height);
}

String indent(std::uint64_t blanks) {
    String s;
    s.append_repeated(' ', static_cast<std::size_t>(blanks));
    return s;
}

}  // namespace

// px and py must already be in the space of the node's bounds; focus_tree_text gets them from
// map_pointer for the screen's root. A bad pointer still gives a line, so the dump shows where a
// link breaks.
String describe_widget(std::uint64_t base, std::uint64_t node, float px, float py) {
    if (!is_plausible_pointer(node)) return format("widget {:#x} (not a pointer)", node);
    const auto flags = read_or_zero<std::uint32_t>(node + NODE_FLAGS);
    const NodeBounds b = node_bounds(base, node);
    // The raw flags and bytes stand beside the answer of is_node_shown, so the dump shows which
    // values go with a visible widget.
    return format("widget {:#x} vt {} flags148 {:#x}{} b153 {} b155 {} visible {} bounds {} {}", node,
                  class_text(base, node), flags, (flags & NODE_HIDDEN_FLAG) != 0 ? " (hidden)" : "",
                  read_or_zero<std::uint8_t>(node + NODE_STATE_BYTE), read_or_zero<std::uint8_t>(node + NODE_VISIBLE),
                  is_node_shown(base, node), bounds_text(b), bounds_contain(b, px, py) ? "<== POINTER" : "");
}

// Walks depth first: each child's line is followed by that child's own children, two blanks
// further in.
void dump_list_children(std::uint64_t base, std::uint64_t node, float px, float py, std::uint64_t depth,
                        TreeLines& lines) {
    // Depth starts at 0 and stops at 6, so six levels are printed, with indents from 6 to 16
    // blanks.
    if (depth >= MAX_LIST_DUMP_DEPTH || lines.full() || !is_game_object(base, node)) return;
    const Children children = node_children(node, MAX_DUMP_LIST_CHILDREN);
    if (children.count == 0) return;
    // This calls a function of the game itself, so it must come after the is_game_object check on
    // node.
    const bool dyn = game_function<ItemProviderFn>(base, ITEM_PROVIDER_FN)(node) != 0;
    const String pad = indent(2 * depth + 6);
    add_line(lines, "{}children of {:#x}: {} (dyn list: {})", pad, node, children.count, dyn);
    const auto item_index = game_function<ItemIndexFn>(base, ITEM_INDEX_FN);
    // The line limit is tested again for each child, because the one before may have used up the
    // rest of it.
    for (std::uint32_t i = 0; i < children.count && !lines.full(); ++i) {
        const std::uint64_t child = children.at(i);
        String id;
        // item_index takes the list and the position, not the child, and is asked only when the
        // list has an item provider.
        if (dyn && is_game_object(base, child)) id = format(" id0 {}", item_index(node, i));
        add_line(lines, "{}  [{}]{} {}", pad, i, id, describe_widget(base, child, px, py));
        dump_list_children(base, child, px, py, depth + 1, lines);
    }
}

// mgr selects the field offsets and goes down unchanged, so a whole tree is read with one family's
// layout.
void dump_controller_tree(std::uint64_t base, std::uint64_t c, bool mgr, float px, float py, std::uint64_t depth,
                          TreeLines& lines) {
    // Unlike the list walk this tests with >, so depths 0 to 8 are printed, nine levels in all.
    if (depth > MAX_DUMP_DEPTH || lines.full()) return;
    const String pad = indent(2 * depth + 4);
    if (!is_game_object(base, c)) {
        add_line(lines, "{}node {:#x}: not an object", pad, c);
        return;
    }
    const FamilyOffsets& f = family(mgr);
    String focusable("not asked (unsafe +0x78 list)");
    // is_focusable is not called unless listeners_are_safe agrees, so "false" in the dump means
    // the question was really put.
    if (listeners_are_safe(base, c)) focusable = String(is_focusable(base, c, mgr) ? "true" : "false");
    const std::uint64_t n = display_node(c);
    const auto children = read_or_zero<std::uint16_t>(c + f.child_count);
    const auto list_flag = read_or_zero<std::uint32_t>(c + f.list_flag);
    add_line(lines, "{}{} node {:#x} vt {} active {} children {} list_flag {:#x} focusable {} current_item {}", pad,
             mgr ? "MGR" : "CTRL", c, class_text(base, c), is_active(c), children, list_flag, focusable,
             read_or_zero<std::int32_t>(c + f.current_index));
    add_line(lines, "{}  {}", pad, describe_widget(base, n, px, py));
    // The list walk counts its depth from 0 again, so a list under a deep controller still gets
    // its full six levels.
    if (list_flag != 0 && n != 0) dump_list_children(base, n, px, py, 0, lines);
    const auto array = read_or_zero<std::uint64_t>(c + f.children);
    // A count above the limit skips the children altogether instead of cutting them: with 300, the
    // line above says 300 and no child follows.
    if (!is_plausible_pointer(array) || children < 1 || children > MAX_DUMP_CHILDREN) return;
    for (std::uint32_t i = 0; i < children; ++i)
        dump_controller_tree(base, read_or_zero<std::uint64_t>(array + 8 * std::uint64_t{i}), mgr, px, py, depth + 1,
                             lines);
}

String focus_tree_text(std::uint64_t base, std::uint64_t ui_system, const FocusStack& stack, float x, float y) {
    TreeLines lines;
    add_line(lines, "menu focus trees: UI system {:#x} vt {}, pointer {:.4},{:.4}, {} stack entries", ui_system,
             class_text(base, ui_system), x, y, stack.size());
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const FocusStackEntry& e = stack[i];
        add_line(lines, "== stack entry {} (top first): {} screens at {:#x}", i, e.screen_count, e.screens);
        for (std::uint64_t j = 0; j < e.screen_count; ++j) {
            const auto s = read_or_zero<std::uint64_t>(e.screens + 8 * j);
            const ScreenRecord record = read_screen_record(s);
            const std::uint8_t kind = record.kind;
            const std::uint64_t o = record.controller;
            const std::uint64_t r = display_node(o);
            // A screen without a display node is mapped with root 0, and describe_widget then
            // reports its root as not a pointer.
            const std::uint64_t root = r != 0 ? find_root(r) : 0;
            const UiPoint p = map_pointer(base, root, x, y);
            add_line(lines, "  screen {}: kind {} object {:#x} vt {} pointer at {:.1},{:.1}", j, kind, o,
                     class_text(base, o), p.x, p.y);
            add_line(lines, "    root {}", describe_widget(base, r, p.x, p.y));
            // Kinds 0 and 1 are walked, 1 with the MGR layout; for other kinds the two lines above
            // are all that is printed.
            if (kind < 2) dump_controller_tree(base, o, kind == 1, p.x, p.y, 0, lines);
        }
    }
    // add_line has no limit of its own, so this last line still gets in when the text is full.
    if (lines.count > MAX_TREE_LINES - 1) add_line(lines, "... cut");
    // A member is not moved on return by itself; without std::move the whole text would be copied.
    return std::move(lines.text);
}

namespace {

// The writer's part: the file takes the next number and counts once it is
// whole. Files are written in the order they were handed, so the numbers
// follow that order; a failed write leaves the count, and its number goes
// to the next file.
bool write_numbered_tree(const String& text) {
    std::atomic<std::uint32_t>& written = MENU_POINTER.trees_written;
    // The number is read here and stored only after the write, so two calls must not overlap or
    // both would take the same one. With 2 written, this file is number 3.
    const std::uint32_t n = written.load(std::memory_order_relaxed) + 1;
    const String name = format("marlinox-menu-tree-{}.txt", n);
    const WidePath path = join_wide_path(find_game_folder(), name.view());
    if (!write_file_atomic(path.c_str(), std::span<const char>(text.data(), text.size()))) return false;
    written.store(n, std::memory_order_release);
    return true;
}

struct TreeWrite {
    bool written = false;
};

// context is null when the file writer does the work, as the caller may have returned by then and
// a result on its stack would be gone.
void write_handed_tree(void* context, String& text) {
    const bool written = write_numbered_tree(text);
    if (context != nullptr) static_cast<TreeWrite*>(context)->written = written;
}

}  // namespace

// With the writer running, the result is only what hand_work returned for the handover; without
// it, it tells whether the file was written.
bool write_focus_trees(std::uint64_t base, std::uint64_t ui_system, const FocusStack& stack, float x, float y) {
    // The UI thread only makes the text; the file writer writes it.
    String text = focus_tree_text(base, ui_system, stack, x, y);
    if (!file_writer_running()) {
        // Starts as false, so work that never runs is reported as not written.
        TreeWrite here;
        (void)hand_work(&write_handed_tree, &here, text);
        return here.written;
    }
    return hand_work(&write_handed_tree, nullptr, text);
}

}  // namespace mx::controls
