#include "controls/menus/ui_screens.h"

#include "host/game/game_memory.h"

namespace mx::menus {
namespace {

// The screen table's own test of a pointer (below 0x800000000000, 4-aligned).
bool plausible(std::uint64_t p) { return p >= 0x10000 && p < 0x800000000000 && p % 4 == 0; }

std::uint64_t read_pointer(std::uint64_t address) {
    std::uint64_t p = read_game<std::uint64_t>(address).value_or(0);
    return plausible(p) ? p : 0;
}

// The entry holding `hash`, 0 when none. An unreadable hash is passed over
// upwards: the search goes on rather than giving up on one bad entry.
std::uint64_t find_entry(std::uint64_t entries, std::uint32_t count, std::uint32_t hash) {
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        std::uint64_t entry = entries + 16 * std::uint64_t{mid};
        std::optional<std::uint32_t> h = read_game<std::uint32_t>(entry);
        if (!h || *h < hash)
            lo = mid + 1;
        else if (*h == hash)
            return entry;
        else
            hi = mid;
    }
    return 0;
}

}  // namespace

bool is_ui_screen_up(std::uint64_t game_image, std::uint32_t hash) {
    std::uint64_t table = read_pointer(game_image + UI_SCREEN_TABLE_RVA);
    if (table == 0) return false;
    std::uint64_t entries = read_pointer(table + UI_SCREEN_ENTRIES);
    std::uint16_t count = read_game<std::uint16_t>(table + UI_SCREEN_COUNT).value_or(0);
    if (entries == 0 || count == 0 || count > UI_SCREEN_LIMIT) return false;

    std::uint64_t entry = find_entry(entries, count, hash);
    if (entry == 0) return false;
    std::uint64_t screen = read_pointer(entry + 8);
    if (screen == 0) return false;
    std::uint64_t class_table = read_pointer(screen);
    if (class_table == 0 || read_game<std::uint64_t>(class_table + 0x28) != game_image + UI_SCREEN_CLASS_RVA)
        return false;

    if (read_game<std::uint8_t>(screen + 0x3A) != std::uint8_t{2}) return false;
    if (read_game<std::uint16_t>(screen + 0x38).value_or(0) != 0) return false;
    std::optional<std::uint32_t> shown = read_game<std::uint32_t>(screen + 0x34);
    return !(shown && (*shown & 3) == 1);
}

}  // namespace mx::menus
