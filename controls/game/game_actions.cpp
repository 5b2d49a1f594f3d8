/*
 * Turns an action index into the address the game reads its value by: the mapping table gives an
 * id and flag, the game's lookup turns those into an object, and a fixed offset is added. `read`
 * takes the list object and scheme as one snapshot that `object` and `key` depend on, so a zero
 * `list_object` stops both before the game is called.
 */
#include "controls/game/game_actions.h"

#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "controls/game/mapping_lookup.h"

namespace mx::controls {

ActionLookup ActionLookup::read(std::uint64_t game_base) {
    ActionLookup lookup;
    lookup.game_base = game_base;
    lookup.list_object = read_game<std::uint64_t>(game_base + ACTION_LIST_RVA).value_or(0);
    // The list object goes to the game's lookup: only one that reads.
    if (lookup.list_object != 0 && !read_game<std::uint64_t>(lookup.list_object).has_value()) lookup.list_object = 0;
    if (lookup.list_object != 0) {
        // The lookup needs the list and the scheme together, so an unreadable scheme drops the
        // list too and callers have one field to test.
        std::optional<std::uint8_t> scheme = read_game<std::uint8_t>(game_base + CONTROL_SCHEME_RVA);
        if (scheme.has_value())
            lookup.scheme = *scheme;
        else
            lookup.list_object = 0;
    }
    return lookup;
}

std::optional<ActionMapping> ActionLookup::mapping(config::ActionIndex action) const {
    std::uint8_t word[4];
    // Entries are 4 bytes apart: action 3 is read at +12. The index is tested first, so one past
    // the table is never read.
    if (action >= config::ACTION_COUNT ||
        !read_game_memory(game_base + ACTION_MAPPINGS_RVA + 4ull * action, word, sizeof word))
        return std::nullopt;
    // Low byte first: bytes 0x34 0x12 0x01 give id 0x1234 and flag 1; the fourth byte is ignored.
    return ActionMapping{static_cast<std::uint16_t>(word[0] | word[1] << 8), word[2]};
}

std::optional<std::uint64_t> ActionLookup::object(ActionMapping mapping) const {
    if (list_object == 0 || mapping.id == 0 || mapping.flag == 0) return std::nullopt;
    MappingLookupFn lookup = game_mapping_lookup(game_base);
    if (lookup == nullptr) return std::nullopt;
    std::uint64_t found = lookup(list_object, scheme, mapping.id, mapping.flag);
    if (found == 0) return std::nullopt;
    return found;
}

std::optional<std::uint64_t> ActionLookup::object(config::ActionIndex action) const {
    if (list_object == 0) return std::nullopt;
    std::optional<ActionMapping> m = mapping(action);
    if (!m.has_value()) return std::nullopt;
    return object(*m);
}

std::uint64_t ActionLookup::key(config::ActionIndex action) const {
    std::optional<std::uint64_t> found = object(action);
    // The offset is added only to a found object; otherwise a missing one would give 0xD0 instead
    // of 0.
    return found.has_value() ? *found + ACTION_KEY_OFFSET : 0;
}

std::uint32_t read_game_time(std::uint64_t game_base) {
    return read_game<std::uint32_t>(game_base + GAME_CLOCK_RVA).value_or(0);
}

std::uint32_t read_game_frame(std::uint64_t game_base) {
    return read_game<std::uint32_t>(game_base + GAME_FRAME_RVA).value_or(0);
}

}  // namespace mx::controls
