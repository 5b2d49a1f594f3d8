#pragma once
// The game's action objects as the per-frame step reaches them: the action
// list object, the control scheme, the per-action mapping table and the
// game's own lookup from a mapping to the action's object. An action's key
// in the game's value reads is its object's address + 0xD0.

#include <cstdint>
#include <optional>

#include "controls/config/actions.h"

namespace mx::controls {

inline constexpr std::uint32_t ACTION_LIST_RVA = 0xAB77BD8;      // u64: the action list object, 0 while none
inline constexpr std::uint32_t CONTROL_SCHEME_RVA = 0xAB7A315;   // u8: the active control scheme
inline constexpr std::uint32_t ACTION_MAPPINGS_RVA = 0xAB7A320;  // per action: u16 mapping id, u8 flag at +2
inline constexpr std::uint32_t ACTION_LOOKUP_RVA = 0x501BDD0;    // (list, scheme, id, flag) -> object
inline constexpr std::uint32_t INPUT_ENTRY_RVA = 0x41CBF80;      // (event, 1, value bits, action key)
inline constexpr std::uint32_t KEY_EVENT_RVA = 0x41C94D0;        // (keyboard object, event)
inline constexpr std::uint32_t KEYBOARD_OBJECT_RVA = 0xAB77B90;
inline constexpr std::uint32_t GAME_CLOCK_RVA = 0x9AB1C74;  // u32: game time
inline constexpr std::uint32_t GAME_FRAME_RVA = 0xA95835C;  // u32: the game's frame counter

inline constexpr std::uint64_t ACTION_KEY_OFFSET = 0xD0;
// An action's object sits at the list object + mapping id x this stride.
inline constexpr std::uint64_t ACTION_OBJECT_STRIDE = 352;

struct ActionMapping {
    std::uint16_t id = 0;
    std::uint8_t flag = 0;
};

// What one step reads once of the game's action list; the lookups after it
// read one mapping word each and call the game.
struct ActionLookup {
    std::uint64_t game_base = 0;
    std::uint64_t list_object = 0;  // 0 when none or unreadable
    std::uint8_t scheme = 0;

    static ActionLookup read(std::uint64_t game_base);

    // The action's mapping word; none when unreadable.
    std::optional<ActionMapping> mapping(config::ActionIndex action) const;
    // The action's object through the game's lookup; none without a list
    // object, with a mapping id or flag of 0, or when the game answers 0.
    std::optional<std::uint64_t> object(config::ActionIndex action) const;
    std::optional<std::uint64_t> object(ActionMapping mapping) const;
    // The key the game reads the action's value with (its object + 0xD0);
    // 0 when it has no object.
    std::uint64_t key(config::ActionIndex action) const;
};

// The game's clock and frame words, 0 when unreadable.
std::uint32_t read_game_time(std::uint64_t game_base);
std::uint32_t read_game_frame(std::uint64_t game_base);

}  // namespace mx::controls
