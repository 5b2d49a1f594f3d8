/*
 * Stores an entry address in the handler slot eight bytes into a subscriber list, once the
 * displaced handler has been recorded.
 */
#include "controls/hooks/host_key_filter.h"

#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"

namespace mx::controls {

void install_host_key_filter(std::uint64_t list, std::uint64_t handler) {
    if (list == 0) return;
    aim_replacement_at(Replacement::SwallowHostMouseKeys, handler);
    write_game<std::uint64_t>(list + 8, replacement_address(Replacement::SwallowHostMouseKeys));
}

}  // namespace mx::controls
