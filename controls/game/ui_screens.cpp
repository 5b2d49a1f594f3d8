#include "controls/game/ui_screens.h"

#include <cstring>

#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

struct Entry {
    std::uint32_t hash;
    std::uint32_t pad;
    std::uint64_t screen;
};

// The screen of the entry holding `hash`, 0 when none. An entry is read
// whole: an unreadable one is passed over upwards (the search goes on rather
// than giving up on one bad entry), and a found one needs no second read.
std::uint64_t find_screen(std::uint64_t entries, std::uint32_t count, std::uint32_t hash) {
    std::uint32_t lo = 0, hi = count;
    while (lo < hi) {
        std::uint32_t mid = lo + (hi - lo) / 2;
        std::optional<Entry> entry = read_game<Entry>(entries + 16 * std::uint64_t{mid});
        if (!entry || entry->hash < hash)
            lo = mid + 1;
        else if (entry->hash == hash)
            return plausible_game_pointer(entry->screen) ? entry->screen : 0;
        else
            hi = mid;
    }
    return 0;
}

// The screen's state words at + 0x34 (u32), + 0x38 (u16) and + 0x3A (u8):
// one read for the three, each word alone when that fails, since the two
// wider ones may be unreadable without vetoing the screen.
bool screen_shown(std::uint64_t screen) {
    std::uint8_t words[7];
    std::optional<std::uint32_t> low;
    std::optional<std::uint16_t> busy;
    std::optional<std::uint8_t> phase;
    if (read_game_memory(screen + 0x34, words, sizeof words)) {
        std::uint32_t l;
        std::uint16_t b;
        std::memcpy(&l, words, 4);
        std::memcpy(&b, words + 4, 2);
        low = l, busy = b, phase = words[6];
    } else {
        phase = read_game<std::uint8_t>(screen + 0x3A);
        if (phase != std::uint8_t{2}) return false;
        busy = read_game<std::uint16_t>(screen + 0x38);
        low = read_game<std::uint32_t>(screen + 0x34);
    }
    if (phase != std::uint8_t{2}) return false;
    if (busy.value_or(0) != 0) return false;
    return !(low && (*low & 3) == 1);
}

}  // namespace

bool is_ui_screen_up(std::uint64_t game_image, std::uint32_t hash) {
    std::uint64_t table = read_game_pointer(game_image + UI_SCREEN_TABLE_RVA);
    if (table == 0) return false;
    // The entries pointer and the count lie together: one read.
    static_assert(UI_SCREEN_COUNT == UI_SCREEN_ENTRIES + 8);
    std::uint8_t head[10];
    if (!read_game_memory(table + UI_SCREEN_ENTRIES, head, sizeof head)) return false;
    std::uint64_t entries;
    std::uint16_t count;
    std::memcpy(&entries, head, 8);
    std::memcpy(&count, head + 8, 2);
    if (!plausible_game_pointer(entries) || count == 0 || count > UI_SCREEN_LIMIT) return false;

    std::uint64_t screen = find_screen(entries, count, hash);
    if (screen == 0) return false;
    std::uint64_t class_table = read_game_pointer(screen);
    if (class_table == 0 || read_game<std::uint64_t>(class_table + 0x28) != game_image + UI_SCREEN_CLASS_RVA)
        return false;
    return screen_shown(screen);
}

}  // namespace mx::controls
