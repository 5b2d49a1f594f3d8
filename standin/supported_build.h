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

}  // namespace mx::standin

namespace mx::standin {

// The game's UI classes (class table RVAs), functions and handler slot, as the
// stand-ins lay them out for the menu pointer.
inline constexpr std::uint32_t GAME_UI_SYSTEM_CLASS = 0x619E180;
inline constexpr std::uint32_t GAME_UI_HANDLER_SLOT = 0x619E1A0;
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
inline constexpr std::uint32_t GAME_STOCK_UI_HANDLER_FN = 0x583F9B0;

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
