/*
 * Looks up a published override by scanning the current buffer's keys and copying the matching
 * record out. The scan and copy run as one read round, so a refill during either discards both and
 * the lookup retries.
 */
#include "controls/exchange/override_reader.h"

#include <bit>

namespace mx::controls {

constinit std::atomic<void (*)()> override_reader_pause_for_test{nullptr};

namespace {

// Each field is loaded separately, so a copy made during a refill can mix two records; the caller
// relies on the sequence check to reject it.
void copy_record(const ActionOverride& from, FoundOverride& to) {
    for (int i = 0; i < 8; ++i) to.history[i] = from.history[i].load(std::memory_order_relaxed);
    to.key = from.key.load(std::memory_order_relaxed);
    to.action = from.action.load(std::memory_order_relaxed);
    to.value = std::bit_cast<float>(from.value.load(std::memory_order_relaxed));
    to.previous = std::bit_cast<float>(from.previous.load(std::memory_order_relaxed));
    to.history_len = from.history_len.load(std::memory_order_relaxed);
}

}  // namespace

// The position of the key among the first count keys, or count. Four keys a
// round, so the loads of a round overlap.
std::uint64_t position_of(const std::atomic<std::uint64_t>* keys, std::uint64_t count, std::uint64_t key) {
    std::uint64_t i = 0;
    // With count 6, one round covers 0 to 3 and the tail loop takes 4 and 5.
    for (; i + 4 <= count; i += 4) {
        std::uint64_t k0 = keys[i].load(std::memory_order_relaxed);
        std::uint64_t k1 = keys[i + 1].load(std::memory_order_relaxed);
        std::uint64_t k2 = keys[i + 2].load(std::memory_order_relaxed);
        std::uint64_t k3 = keys[i + 3].load(std::memory_order_relaxed);
        // Bitwise | evaluates all four comparisons without short-circuiting; the chain then picks
        // the lowest matching position.
        if ((k0 == key) | (k1 == key) | (k2 == key) | (k3 == key))
            return k0 == key ? i : k1 == key ? i + 1 : k2 == key ? i + 2 : i + 3;
    }
    for (; i < count; ++i)
        if (keys[i].load(std::memory_order_relaxed) == key) return i;
    return count;
}

std::optional<FoundOverride> find_action_override(const ActionOverrideTables& tables, std::uint64_t key) {
    // Its fields start uninitialized, so it may be returned only after a whole round that hit.
    FoundOverride found;
    bool hit = false;
    bool whole = read_double_buffer(tables.current, tables.sequence, [&](std::uint64_t buffer) {
        std::uint64_t count = tables.counts[buffer].load(std::memory_order_relaxed);
        if (count > OVERRIDE_CAPACITY) count = OVERRIDE_CAPACITY;
        std::uint64_t i = position_of(tables.keys[buffer], count, key);
        // Assigned every round, so a hit from a discarded round cannot carry over.
        hit = i < count;
        if (!hit) return;
        if (void (*pause)() = override_reader_pause_for_test.load(std::memory_order_relaxed)) pause();
        copy_record(tables.overrides[buffer][i], found);
    });
    if (!whole || !hit) return std::nullopt;
    return found;
}

}  // namespace mx::controls
