/*
 * Follows the lookup result of an action to its mapping pointers and tests their mark bytes, and
 * also reads object links, UI enabled state and action state changes. A refused lookup looks the
 * same to callers as an action without mappings, an empty list, so the warning function is what
 * tells the two apart. It reports nothing until some lookup has made the code check.
 */
#include "controls/game/mapping_probes.h"

#include <algorithm>
#include <cstring>

#include "controls/game/game_actions.h"
#include "controls/game/ui_objects.h"
#include "controls/game/mapping_lookup.h"
#include "controls/step/run_log.h"
#include "host/game/game_memory.h"
#include "host/game/supported_build.h"

namespace mx::controls {
namespace {

constexpr std::uint64_t OBJECT_LINK_OFFSET = 0x10;
constexpr std::uint64_t UI_FLAGS_OFFSET = 0x148;
constexpr std::uint64_t UI_STATE_OFFSET = 0x155;
constexpr std::uint32_t UI_DISABLED_FLAG = 0x400;
constexpr std::uint32_t UI_ENABLED_ANYWAY_FLAG = 0x800;

// logged_once key of the lookup's warning.
constexpr std::uint64_t LOOKUP_REFUSED_LOGGED = 1ull << 42 | ACTION_LOOKUP_RVA;

}  // namespace

MappingList find_action_mappings(std::uint64_t game_base, config::ActionIndex action) {
    MappingList found;
    std::optional<std::uint64_t> result = ActionLookup::read(game_base).object(action);
    if (!result.has_value()) return found;
    MappingLookupResult head;
    if (!read_game_memory(*result, &head, sizeof head)) return found;
    // The count is tested before the array is read because it sizes that read: the limit of 8
    // gives 64 bytes, exactly what `pointers` holds.
    if (head.count == 0 || head.count > MAX_ACTION_MAPPINGS || !is_usable_mapping_pointer(head.mappings))
        return found;
    std::uint64_t pointers[MAX_ACTION_MAPPINGS];
    if (!read_game_memory(head.mappings, pointers, 8ull * head.count)) return found;
    // Unusable pointers are skipped one by one, so the list can be shorter than the game's count.
    for (std::uint32_t i = 0; i < head.count; ++i)
        if (is_usable_mapping_pointer(pointers[i])) found.push_back(pointers[i]);
    return found;
}

bool action_has_marked_mapping(std::uint64_t game_base, config::ActionIndex action) {
    // A failed read gives an empty optional, which never equals 1, so an unreadable mark counts as
    // not marked.
    for (std::uint64_t mapping : find_action_mappings(game_base, action))
        if (read_game<std::uint8_t>(mapping + MAPPING_MARK_OFFSET) == std::uint8_t{1}) return true;
    return false;
}

bool has_marked_mapping_293(std::uint64_t game_base) { return action_has_marked_mapping(game_base, ACTION_293); }

std::optional<std::uint64_t> read_object_link(std::uint64_t object) {
    if (!is_plausible_pointer(object)) return std::nullopt;
    std::uint64_t p = read_game<std::uint64_t>(object + OBJECT_LINK_OFFSET).value_or(0);
    if (!is_plausible_pointer(p)) return std::nullopt;
    return p;
}

bool is_ui_object_enabled(std::uint64_t game_base, std::uint64_t object) {
    if (!is_game_object(game_base, object)) return false;
    std::uint32_t flags = read_game<std::uint32_t>(object + UI_FLAGS_OFFSET).value_or(0);
    if (read_game<std::uint8_t>(object + UI_STATE_OFFSET) != std::uint8_t{1}) return false;
    // Flags 0x400 mean disabled; 0xC00, 0x800 and 0 all mean enabled.
    return (flags & UI_DISABLED_FLAG) == 0 || (flags & UI_ENABLED_ANYWAY_FLAG) != 0;
}

Vec<String> changed_action_names(std::span<const std::uint8_t> states, std::span<const std::uint8_t> stored,
                                 std::uint8_t value) {
    Vec<String> names;
    // The shortest of the three bounds wins, which keeps both spans and the name lookup in range.
    std::size_t n = std::min({states.size(), stored.size(), std::size_t{config::ACTION_COUNT}});
    // Only the change to `value` counts: stored 0 and now 1 is listed for value 1, while 1 in both
    // is not.
    for (std::size_t i = 0; i < n; ++i)
        if (states[i] == value && stored[i] != value)
            names.push_back(config::lookup_action_name(static_cast<config::ActionIndex>(i)));
    return names;
}

void warn_if_mapping_lookup_refused(OrderedSet<std::uint64_t>& logged_once, RunLog& log) {
    // The refusal is tested before the insert; the other order would use up the key on a call with
    // nothing to report, and the warning would never be written.
    if (!mapping_lookup_refused() || !logged_once.insert(LOOKUP_REFUSED_LOGGED)) return;
    log_run_line(log, "WARNING: game function {:#x} is not as expected; the game's mappings are not read",
                 supported_build::preferred_address(ACTION_LOOKUP_RVA));
}

}  // namespace mx::controls
