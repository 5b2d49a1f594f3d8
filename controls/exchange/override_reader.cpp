#include "controls/exchange/override_reader.h"

#include <bit>

namespace mx::controls {

constinit std::atomic<void (*)()> override_reader_pause_for_test{nullptr};

namespace {

// A reader loses a round only to a publish that refilled its buffer, two
// frames after it made it current: a few rounds are plenty.
constexpr int READ_ROUNDS = 4;

void copy_record(const ActionOverride& from, FoundOverride& to) {
    for (int i = 0; i < 8; ++i) to.history[i] = from.history[i].load(std::memory_order_relaxed);
    to.key = from.key.load(std::memory_order_relaxed);
    to.action = from.action.load(std::memory_order_relaxed);
    to.value = std::bit_cast<float>(from.value.load(std::memory_order_relaxed));
    to.previous = std::bit_cast<float>(from.previous.load(std::memory_order_relaxed));
    to.history_len = from.history_len.load(std::memory_order_relaxed);
}

}  // namespace

std::optional<FoundOverride> find_action_override(const ActionOverrideTables& tables, std::uint64_t key) {
    for (int round = 0; round < READ_ROUNDS; ++round) {
        std::uint64_t buffer = tables.current.load(std::memory_order_acquire) & 1;
        std::uint64_t before = tables.sequence[buffer].load(std::memory_order_acquire);
        if (before & 1) continue;  // being filled
        std::uint64_t count = tables.counts[buffer].load(std::memory_order_relaxed);
        if (count > OVERRIDE_CAPACITY) count = OVERRIDE_CAPACITY;
        const ActionOverride* records = tables.overrides[buffer];
        FoundOverride found;
        bool hit = false;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (records[i].key.load(std::memory_order_relaxed) == key) {
                if (void (*pause)() = override_reader_pause_for_test.load(std::memory_order_relaxed)) pause();
                copy_record(records[i], found);
                hit = true;
                break;
            }
        }
        // The loads above complete before the second look at the word.
        std::atomic_thread_fence(std::memory_order_acquire);
        if (tables.sequence[buffer].load(std::memory_order_relaxed) != before) continue;
        if (!hit) return std::nullopt;
        return found;
    }
    return std::nullopt;
}

}  // namespace mx::controls
