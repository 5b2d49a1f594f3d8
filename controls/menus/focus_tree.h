#pragma once
// The focus-tree dump: what the menu pointer sees of one UI system, written
// to "marlinox-menu-tree-<n>.txt" in the game folder when a developer asks.
// Every open screen, its controller tree with each controller's list state
// and focusable answer, every display node's flags and bounds, the node under
// the pointer marked. Runs in the UI frame job, on the thread the game's
// focusable test and node-bounds function expect.

#include <cstdint>

#include "base/string.h"
#include "controls/game/ui_objects.h"

namespace mx::controls {

// The walks stop adding lines here; "... cut" then ends the file.
inline constexpr std::size_t MAX_TREE_LINES = 6000;

struct TreeLines {
    String text;  // the lines so far, each ended by "\n"
    std::size_t count = 0;
    bool full() const { return count >= MAX_TREE_LINES; }
};

// The file's text for UI system `ui_system` with its focus stack (top first)
// and the pointer (x, y).
String focus_tree_text(std::uint64_t base, std::uint64_t ui_system, const FocusStack& stack, float x, float y);

// Hands the text to the file writer, which writes the next numbered file
// and counts it in `trees_written` once it is whole; a failed write leaves
// the count, so its number goes to the next file. Whether the file was
// written, or (with the writer's thread) handed to it.
bool write_focus_trees(std::uint64_t base, std::uint64_t ui_system, const FocusStack& stack, float x, float y);

void dump_controller_tree(std::uint64_t base, std::uint64_t c, bool mgr, float px, float py, std::uint64_t depth,
                          TreeLines& lines);
// One widget line, without its indent.
String describe_widget(std::uint64_t base, std::uint64_t node, float px, float py);
void dump_list_children(std::uint64_t base, std::uint64_t node, float px, float py, std::uint64_t depth,
                        TreeLines& lines);

}  // namespace mx::controls
