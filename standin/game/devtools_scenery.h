#pragma once
// What F8's write watch is shown with: the player's equipped-weapons block
// (the watched words at + 0x88 and + 0x90), a game thread that keeps writing
// both, and the hits a recording's summary lists.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/player_scenery.h"
#include "standin/weapon_layout.h"

namespace mx::standin::devtools_scenery {

inline constexpr std::uint32_t WEAPON_OBJECTS_RVA = 0xA600000;
inline constexpr std::uint32_t WEAPON_OBJECTS_END = 0xA700000;

// The game code that writes the equipped weapon: both watched words.
__attribute__((noinline)) inline void write_equipped_words(volatile std::uint64_t* words, std::uint64_t value) {
    words[0] = value;
    words[1] = value + 1;
}
inline constexpr std::uint64_t WRITER_BYTES = 64;

// The player (the character at CHARACTER_RVA) carrying one weapon.
inline void build_player(WeaponLayout& player, const GameImage& game) {
    player.build(game, room_allocator(game, WEAPON_OBJECTS_RVA, WEAPON_OBJECTS_END),
                 {{.hash = 0x1A000001, .hold_slots = {0, 2}}}, 4, game.base() + CHARACTER_RVA);
}

// A game thread writing the equipped words every 5 ms until it is ended.
// It exists before a recording starts, so the watch covers it.
struct EquippedWriter {
    std::atomic<bool> stop{false};
    std::thread thread;
    explicit EquippedWriter(const WeaponLayout& player) {
        auto* words = reinterpret_cast<volatile std::uint64_t*>(player.equipped_component + 0x88);
        thread = std::thread([this, words] {
            for (std::uint64_t n = 0; !stop.load(); ++n) {
                write_equipped_words(words, n);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~EquippedWriter() { end(); }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

// The hit lines of a recording's summary: "  <address> x<n> (slot <s>)",
// the address as "game+0x.." or "0x..".
struct Hit {
    std::uint64_t address;
    int slot;
};
inline std::vector<Hit> watch_hits(const std::string& text, std::uint64_t base) {
    std::vector<Hit> hits;
    std::size_t at = 0;
    while ((at = text.find("\n  ", at)) != std::string::npos) {
        at += 3;
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        unsigned long long address = 0, count = 0;
        int slot = -1;
        if (std::sscanf(line.c_str(), "game+%llx x%llu (slot %d)", &address, &count, &slot) == 3)
            hits.push_back({base + address, slot});
        else if (std::sscanf(line.c_str(), "%llx x%llu (slot %d)", &address, &count, &slot) == 3)
            hits.push_back({address, slot});
    }
    return hits;
}

// Whether a recording's summary holds hits in both slots, every one inside the writer.
inline bool writer_hit_both_slots(const std::string& timeline, std::uint64_t base) {
    const std::size_t summary = timeline.find("\nwrite watch off (");
    if (summary == std::string::npos) return false;
    const auto writer_at = reinterpret_cast<std::uint64_t>(&write_equipped_words);
    bool slots[2] = {false, false}, inside = true;
    for (const Hit& hit : watch_hits(timeline.substr(summary), base)) {
        if (hit.slot == 0 || hit.slot == 1) slots[hit.slot] = true;
        inside = inside && hit.address > writer_at && hit.address < writer_at + WRITER_BYTES;
    }
    return slots[0] && slots[1] && inside;
}

}  // namespace mx::standin::devtools_scenery
