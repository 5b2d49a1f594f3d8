#pragma once
// The game's UI objects as the menu pointer reads them: the layout of the one
// supported build, the plausibility rules every pointer read from the game
// must pass, and the primitive reads the amount screen, the UI system
// registry and the tree searches build on. The objects belong to the game and
// change under our feet, so every read is guarded and every value read is a
// hint tested before use.

#include <cstdint>

#include "base/vec.h"
#include "host/game/game_memory.h"

namespace mx::controls {

// Class tables of the game's UI classes, as RVAs from the game base.
inline constexpr std::uint32_t UI_SYSTEM_CLASS = 0x619E180;
inline constexpr std::uint32_t LIST_SCREEN_CONTROLLER_CLASS = 0x61B9F10;  // also the amount screen's
inline constexpr std::uint32_t LIST_NODE_CLASS = 0x631B060;
inline constexpr std::uint32_t VALUE_STEPPER_CLASS = 0x631AD00;
inline constexpr std::uint32_t BUTTON_CLASS = 0x6310470;
inline constexpr std::uint32_t AMOUNT_ROOT_CLASS = 0x63100A0;
inline constexpr std::uint32_t VALUE_PART_CLASS = 0x619DBA0;
inline constexpr std::uint32_t CONTENT_CLASS = 0x61A0F90;         // marks a real list item, three levels deep
inline constexpr std::uint32_t DIRECT_CONTENT_CLASS = 0x61A7660;  // the same, as a direct child only

// A class table lies in [game base, game base + this).
inline constexpr std::uint64_t GAME_CLASS_SPAN = 0xC000000;

// UI system object.
inline constexpr std::uint32_t UI_STACK_COUNT = 0x5C;  // u32
inline constexpr std::uint32_t UI_STACK_ARRAY = 0x60;  // u64, bottom entry first
// Focus stack entry.
inline constexpr std::uint32_t ENTRY_SCREEN_COUNT = 0x2C;  // u32
inline constexpr std::uint32_t ENTRY_SCREENS = 0x30;       // u64
// Screen record.
inline constexpr std::uint32_t SCREEN_CONTROLLER = 0x00;  // u64
inline constexpr std::uint32_t SCREEN_KIND = 0x08;        // u8: 0 CTRL family, 1 MGR family
// Controller object, both families.
inline constexpr std::uint32_t CONTROLLER_HOLDER = 0x30;      // u64; the holder's u64 at +0x10 is the display node
inline constexpr std::uint32_t HOLDER_NODE = 0x10;
inline constexpr std::uint32_t CONTROLLER_STATE = 0x48;       // u64; the state's byte at +0x20 is nonzero while active
inline constexpr std::uint32_t STATE_ACTIVE = 0x20;
inline constexpr std::uint32_t CONTROLLER_LISTENERS = 0x78;   // u64 or 0
inline constexpr std::uint32_t LISTENERS_ARRAY = 0x00;        // u64
inline constexpr std::uint32_t LISTENERS_COUNT = 0x08;        // u16
// Display node.
inline constexpr std::uint32_t NODE_PARENT = 0x70;       // u64; 0 at a root, or the node itself
inline constexpr std::uint32_t NODE_FLAGS = 0x148;       // u32
inline constexpr std::uint32_t NODE_HIDDEN_FLAG = 0x400;
inline constexpr std::uint32_t NODE_STATE_BYTE = 0x153;  // u8
inline constexpr std::uint32_t NODE_VISIBLE = 0x155;     // u8, exactly 1 while visible
inline constexpr std::uint32_t NODE_CHILD_COUNT = 0x16C; // u32
inline constexpr std::uint32_t NODE_CHILDREN = 0x170;    // u64

// Where the two controller families keep what differs between them.
struct FamilyOffsets {
    std::uint32_t children;         // u64 array of child controller pointers
    std::uint32_t child_count;      // u16
    std::uint32_t list_flag;        // u32, nonzero for a list (a list screen's item count)
    std::uint32_t current_index;    // i32
    std::uint32_t requested_index;  // i32, followed by an i32 set to -1 with it
};
inline constexpr FamilyOffsets CTRL_FAMILY{0x60, 0x68, 0x1A8, 0x19C, 0x180};
inline constexpr FamilyOffsets MGR_FAMILY{0x58, 0x60, 0x198, 0x190, 0x178};
constexpr const FamilyOffsets& family(bool mgr) { return mgr ? MGR_FAMILY : CTRL_FAMILY; }

struct FocusStackEntry {
    std::uint64_t screen_count;  // 1..64
    std::uint64_t screens;       // address of the entry's array of screen records
};
inline constexpr std::size_t MAX_STACK_ENTRIES = 64;
inline constexpr std::size_t MAX_ENTRY_SCREENS = 64;
using FocusStack = FixedVec<FocusStackEntry, MAX_STACK_ENTRIES>;

// In the game's UI coordinates (the stage of the screen's movie; y grows downwards).
struct NodeBounds {
    std::uint32_t ok;  // 1: the bounds are valid
    float x;
    float y;
    float width;
    float height;
};

struct UiPoint {
    float x;
    float y;
};

// The seam's test of a game pointer: in the user address range, 4-aligned.
constexpr bool is_plausible_pointer(std::uint64_t p) { return plausible_game_pointer(p); }

// The entries of a UI system's focus stack, top entry first; empty when
// nothing valid is found.
FocusStack read_focus_stack(std::uint64_t ui_system);

// A screen record's controller and kind byte, read together; each 0 when
// unreadable.
struct ScreenRecord {
    std::uint64_t controller = 0;
    std::uint8_t kind = 0;
};
ScreenRecord read_screen_record(std::uint64_t record);

// A plausible pointer whose class table could be read and lies in the game image.
bool is_game_object(std::uint64_t base, std::uint64_t p);

// The class table of a game object; 0 when `p` is none.
std::uint64_t game_class(std::uint64_t base, std::uint64_t p);

// Whether `object` is a game object whose class table is base + `class_rva`.
bool has_class(std::uint64_t base, std::uint64_t object, std::uint32_t class_rva);

bool is_node_shown(std::uint64_t base, std::uint64_t node);

// Asks the game only for a node whose ancestor chain ends within 32 links.
NodeBounds node_bounds(std::uint64_t base, std::uint64_t node);
// The look (1..32) at which a node's ancestor chain ends, as node_bounds
// tests it; 0 when it fails. A child of `node` has its chain end one look
// later.
std::uint32_t ancestor_links(std::uint64_t base, std::uint64_t node);
// The game's bounds of a game object whose chain was found to end.
NodeBounds ask_node_bounds(std::uint64_t base, std::uint64_t node);

// The node reached by climbing at most 16 parent links.
std::uint64_t find_root(std::uint64_t node);

// Whether the game's focusable test may walk the controller's listener list.
bool listeners_are_safe(std::uint64_t base, std::uint64_t controller);

// The pointer (0..1 of the client area) in a root's UI coordinates; unchanged
// when the root has no valid bounds.
UiPoint map_pointer(std::uint64_t base, std::uint64_t root, float x, float y);
// The same with the root's bounds already asked for.
UiPoint map_into(const NodeBounds& root_bounds, float x, float y);

// A controller's state record is plausible and says it is active.
bool is_active(std::uint64_t controller);

// A controller's display node, 0 when its holder or node is implausible.
std::uint64_t display_node(std::uint64_t controller);

// The game's focusable test of the family; only for a controller whose
// listeners are safe.
bool is_focusable(std::uint64_t base, std::uint64_t controller, bool mgr);

// A node's child array when its count lies in 1..limit and the array is
// plausible; else no children.
struct Children {
    std::uint32_t count = 0;
    std::uint64_t array = 0;
    std::uint64_t at(std::uint32_t i) const { return read_or_zero<std::uint64_t>(array + 8 * std::uint64_t{i}); }
};
Children node_children(std::uint64_t node, std::uint32_t limit);

}  // namespace mx::controls
