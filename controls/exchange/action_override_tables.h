#pragma once
// What the per-frame step tells the game's action reads: double-buffered
// override tables (fill the buffer `current` does not name, store its count,
// then flip `current`), the ring of records handed back to the game, and the
// redirects' hit counters. Written by the frame thread only; read by any game
// thread without a lock. Every field is an atomic word, so a reader sees
// either the old or the new word of each.

#include <atomic>
#include <cstdint>

#include "controls/config/actions.h"
#include "controls/exchange/double_buffer.h"

namespace mx::controls {

inline constexpr std::uint32_t OVERRIDE_CAPACITY = 64;
inline constexpr std::uint32_t SYNTHETIC_RING_SIZE = 256;
inline constexpr std::uint32_t SYNTHETIC_ENTRY_COUNT = 9;
// The source id the runtime's values carry in the game's action records.
inline constexpr std::uint32_t RUNTIME_SOURCE_ID = 0xF000FF;

struct ActionOverride {
    // Entry i packs (value bits << 32) | game time.
    std::atomic<std::uint64_t> history[8];
    std::atomic<std::uint64_t> key;  // the game's action value record address
    std::atomic<std::uint32_t> action;
    std::atomic<std::uint32_t> value;     // f32 bits
    std::atomic<std::uint32_t> previous;  // f32 bits
    std::atomic<std::uint32_t> history_len;
};

// One source entry of the game's action value record.
struct SourceEntry {
    std::uint32_t source;
    std::uint32_t value;  // f32 bits
    std::uint32_t time;   // the game's clock
};

// The game's action value record as its action-value read returns it.
struct GameActionValue {
    std::uint32_t source;  // 0 none; the runtime's values carry RUNTIME_SOURCE_ID
    float value;
    std::uint32_t previous_source;
    float previous;
    std::uint8_t copied[8];
    std::uint32_t capacity;
    std::uint32_t entry_count;
    std::uint64_t entries;  // the record's ring of source entries
    std::uint32_t head;     // the newest entry
    std::uint32_t reserved;
};
static_assert(sizeof(GameActionValue) == 48);

// A record in the game's layout followed by its own nine entries; `entries`
// points at entry 0 of the same record.
struct SyntheticActionValue : GameActionValue {
    SourceEntry entry[SYNTHETIC_ENTRY_COUNT];
};
// The game's record has no tail padding, so the entries follow it at +48.
static_assert(sizeof(SyntheticActionValue) ==
              (sizeof(GameActionValue) + sizeof(SourceEntry) * SYNTHETIC_ENTRY_COUNT + 7) / 8 * 8);

// The redirects that count the overrides they serve, one hit table each.
enum class HitTable : std::uint32_t { ActionValue = 0, ActionValueB = 1, ActionValueC = 2, PressedBit = 3 };

struct ActionOverrideTables {
    std::atomic<std::uint64_t> current{0};
    ActionOverride overrides[2][OVERRIDE_CAPACITY];
    std::atomic<std::uint64_t> counts[2]{};
    // Each buffer's keys again, packed, so a reader's scan touches eight
    // cache lines instead of one per record.
    std::atomic<std::uint64_t> keys[2][OVERRIDE_CAPACITY];
    // One per buffer: odd while the writer fills it (double_buffer.h).
    std::atomic<std::uint64_t> sequence[2]{};

    SyntheticActionValue ring[SYNTHETIC_RING_SIZE]{};
    std::atomic<std::uint64_t> ring_counter{0};  // the next slot is ring_counter & 0xFF

    std::atomic<std::uint32_t> hits[4][config::ACTION_COUNT];

    // The game image base the action-read, pressed-bit and pad redirects and
    // the frame driver's fallbacks use; stored before any of them is hooked.
    std::atomic<std::uint64_t> game_base{0};
};

extern constinit ActionOverrideTables ACTION_OVERRIDES;

// Fills the buffer `current` does not name with n records through
// fill(record, i), stores its count and makes it current. Writer only (the
// frame thread, or the controls start before any redirect is in).
template <class Fill>
void publish_override_buffer(ActionOverrideTables& tables, std::uint32_t n, Fill&& fill) {
    publish_double_buffer(tables.current, tables.sequence, [&](std::uint64_t buffer) {
        for (std::uint32_t i = 0; i < n; ++i) {
            ActionOverride& record = tables.overrides[buffer][i];
            fill(record, i);
            tables.keys[buffer][i].store(record.key.load(std::memory_order_relaxed), std::memory_order_relaxed);
        }
        tables.counts[buffer].store(n, std::memory_order_relaxed);
    });
}

// The controls start's first publish: an empty buffer made current, so the
// first read after its sites are redirected finds nothing to override.
void publish_empty_overrides(ActionOverrideTables& tables);

}  // namespace mx::controls
