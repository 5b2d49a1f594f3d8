#pragma once
// The supported game build as the stand-ins reproduce it: what its executable's
// headers say and where its import directory lies. Written down here on its
// own so that the stand-ins never take a value from the runtime they test.

#include <cstdint>

namespace mx::standin {

inline constexpr std::uint32_t GAME_TIME_DATE_STAMP = 0x6AF783D4;
inline constexpr std::uint32_t GAME_SIZE_OF_IMAGE = 0x0B06D000;
inline constexpr std::uint64_t GAME_PREFERRED_BASE = 0x140000000;
inline constexpr std::uint32_t GAME_IMPORT_DIR_RVA = 0x6791AB4;
inline constexpr std::uint32_t GAME_IMPORT_DIR_SIZE = 0x564;

// The stand-in game's own code and data end below this RVA; from here to the
// image's end everything is zero-filled, writable and executable room where
// scenarios place the game's data and functions.
inline constexpr std::uint32_t GAME_ROOM_START = 0x1C0000;

// Name of the section that holds that room in the stand-in game.
inline constexpr char GAME_ROOM_SECTION[] = ".game";

// The supported build's code bytes at the RVAs the runtime checks, as the
// placeholders of the runtime's table hold them (the real bytes are not in
// this tree): the stand-ins place them, so the checks pass against them.
struct StandinCode {
    std::uint32_t rva;
    std::uint8_t bytes[24];
    std::uint8_t length;
};
inline constexpr StandinCode GAME_STOCK_CODE[] = {
    // camera heading / pitch getters and setters
    {0x422C810, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422C950, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422CE20, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    {0x422CFC0, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 9},
    // The world map's functions the map redirects rely on.
    {0x22DA980, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x22DA8C0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x23246D0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x23240C0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x2324060, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x22DAAC0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x22DAF20, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x1F, 0x00}, 12},
    {0x22C9BE0, {0x0F, 0x1F, 0x44, 0x00, 0x00}, 5},
    {0x2324120, {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 6},
    {0x22DDFC0, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x90}, 11},
    // The equip function.
    {0x5332F0, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}, 7},
    // The UI functions the menu hover relies on; the first is the UI system's message handler.
    {0x583F9B0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0xCAB350, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x108ABF0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x232F250, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x2A295F0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x8E84E0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x2A2BC50, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x232E580, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x232F300, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x2A28670, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x2A28820, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    // The look function's first 18 bytes (whole instructions without a RIP-relative
    // operand: the bypass page runs them) and the 6 after them.
    {0xE4E3D0, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 18},
    {0xE4E3E2, {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 6},
    // The vehicle camera's auto-center update.
    {0xB69900, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x1F, 0x44, 0x00, 0x00}, 14},
    // The field-of-view getter and the instruction that loads the value.
    {0x5073C10, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    {0x3CE2089, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
    // The game's compare of its listener registry flag, which automatic device mode relies on.
    {0x97C37C, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}, 7},
    // The notification feed's gate and post functions (toasts).
    {0x225C3B0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x90}, 10},
    {0x225CAA0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x66, 0x90}, 10},
    // The input mapper's lookup of an action's mappings.
    {0x501BDD0, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}, 8},
};

// How many stack slots of their caller the runtime's shims hand on to a stock
// function (the runtime's placeholder of the supported build's count).
inline constexpr std::uint32_t GAME_SHIM_STACK_SLOTS = 12;

// Where the game keeps its action hash table (858 u32 in index order).
inline constexpr std::uint32_t GAME_ACTION_TABLE_RVA = 0x6191240;

}  // namespace mx::standin

namespace mx::standin {

// The game's UI classes (class table RVAs) and functions, as the stand-ins
// lay them out for the menu pointer (the handler slot and the stock handler
// are the controls' game code's).
inline constexpr std::uint32_t GAME_UI_SYSTEM_CLASS = 0x619E180;
inline constexpr std::uint32_t GAME_LIST_SCREEN_CONTROLLER_CLASS = 0x61B9F10;
inline constexpr std::uint32_t GAME_LIST_NODE_CLASS = 0x631B060;
inline constexpr std::uint32_t GAME_VALUE_STEPPER_CLASS = 0x631AD00;
inline constexpr std::uint32_t GAME_BUTTON_CLASS = 0x6310470;
inline constexpr std::uint32_t GAME_AMOUNT_ROOT_CLASS = 0x63100A0;
inline constexpr std::uint32_t GAME_VALUE_PART_CLASS = 0x619DBA0;
inline constexpr std::uint32_t GAME_CONTENT_CLASS = 0x61A0F90;
inline constexpr std::uint32_t GAME_DIRECT_CONTENT_CLASS = 0x61A7660;
// Plain classes of the stand-in's own, for controllers and nodes the runtime
// does not recognise by class.
inline constexpr std::uint32_t GAME_PLAIN_CONTROLLER_CLASS = 0x6400000;
inline constexpr std::uint32_t GAME_PLAIN_NODE_CLASS = 0x6400100;

inline constexpr std::uint32_t GAME_NODE_BOUNDS_FN = 0x108ABF0;
inline constexpr std::uint32_t GAME_CTRL_FOCUSABLE_FN = 0x232F250;
inline constexpr std::uint32_t GAME_MGR_FOCUSABLE_FN = 0x2A295F0;
inline constexpr std::uint32_t GAME_ITEM_PROVIDER_FN = 0x8E84E0;
inline constexpr std::uint32_t GAME_ITEM_INDEX_FN = 0x2A2BC50;
inline constexpr std::uint32_t GAME_CTRL_FOCUS_FN = 0x232F300;
inline constexpr std::uint32_t GAME_MGR_FOCUS_FN = 0x2A28820;
inline constexpr std::uint32_t GAME_CTRL_SELECT_FN = 0x232E580;
inline constexpr std::uint32_t GAME_MGR_SELECT_FN = 0x2A28670;
inline constexpr std::uint32_t GAME_UI_FRAME_JOB_FN = 0xCAB350;

// Layout of the game's UI objects (offsets into them).
inline constexpr std::uint32_t UI_STACK_COUNT = 0x5C, UI_STACK_ARRAY = 0x60;
inline constexpr std::uint32_t ENTRY_SCREEN_COUNT = 0x2C, ENTRY_SCREENS = 0x30;
inline constexpr std::uint32_t SCREEN_CONTROLLER = 0x00, SCREEN_KIND = 0x08;
inline constexpr std::uint32_t CONTROLLER_HOLDER = 0x30, HOLDER_NODE = 0x10;
inline constexpr std::uint32_t CONTROLLER_STATE = 0x48, STATE_ACTIVE = 0x20;
inline constexpr std::uint32_t CONTROLLER_LISTENERS = 0x78, LISTENERS_ARRAY = 0x00, LISTENERS_COUNT = 0x08;
inline constexpr std::uint32_t CTRL_CHILDREN = 0x60, CTRL_CHILD_COUNT = 0x68, CTRL_LIST_FLAG = 0x1A8;
inline constexpr std::uint32_t CTRL_CURRENT_INDEX = 0x19C, CTRL_REQUESTED_INDEX = 0x180;
inline constexpr std::uint32_t MGR_CHILDREN = 0x58, MGR_CHILD_COUNT = 0x60, MGR_LIST_FLAG = 0x198;
inline constexpr std::uint32_t MGR_CURRENT_INDEX = 0x190, MGR_REQUESTED_INDEX = 0x178;
inline constexpr std::uint32_t NODE_PARENT = 0x70, NODE_FLAGS = 0x148, NODE_HIDDEN = 0x400;
inline constexpr std::uint32_t NODE_STATE_BYTE = 0x153, NODE_VISIBLE = 0x155;
inline constexpr std::uint32_t NODE_CHILD_COUNT = 0x16C, NODE_CHILDREN = 0x170;

}  // namespace mx::standin
