#pragma once
// The F11 dump: the controls' state line, every input mapping the game holds
// grouped by the input context that owns it, the camera look block the look
// redirect last saw, the inventory's weapons with the weapon slots, and the
// player's equipped-weapons block. Every game read is guarded and has a
// default, so a dump can always be built, also with no game data at all.
// Frame thread, under the step lock.

#include <cstdint>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/game/mapper_actions.h"
#include "controls/modes/weapons.h"

namespace mx::controls {

// Where the game's input mapper lies; the dump's heading names it.
inline constexpr std::uint32_t INPUT_MAPPER_RVA = 0xAB77B90;
inline constexpr std::uint32_t CONTEXT_TABLE_COUNT_RVA = 0xAB77E80;
inline constexpr std::uint32_t CONTEXT_TABLE_GROUPS_RVA = 0xAB77E88;

// The classes of the game's mapping objects, by their virtual table.
inline constexpr std::uint32_t PLAIN_MAPPING_VTABLE_RVA = 0x65B4C80;
inline constexpr std::uint32_t STEPS_MAPPING_VTABLE_RVA = 0x65B4E00;
inline constexpr std::uint32_t THRESHOLD_MAPPING_VTABLE_RVA = 0x65B4F20;

// One input context of the mappings section.
struct ContextRow {
    std::uint64_t context = 0;
    std::uint64_t active = 0;
    std::uint64_t total = 0;
};

// The dump's lines, the state line first.
Vec<String> build_dump(const WeaponsGroup& weapons_g, std::uint64_t game_base, std::string_view state_line,
                       std::span<const config::ActionHash> action_hashes);

// Rows of 16 bytes of the block (hex bytes, then each whole 4-byte group as
// a float), or one "(not readable)" row.
void dump_memory_rows(Vec<String>& lines, std::uint64_t address, std::size_t size);

// "-" for none, a key's name, "pad:0x5" / "kbm:0x2" for the pad and
// keyboard-mouse ranges, else the code in hexadecimal.
String format_input_source(std::uint32_t code);

// More active mappings first; equal counts by ascending context address.
void sort_context_rows(std::span<ContextRow> rows);

}  // namespace mx::controls
