#include "controls/exchange/override_reader.h"

#include <bit>

namespace mx::controls {

constinit std::atomic<void (*)()> override_reader_pause_for_test{nullptr};

namespace {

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
    FoundOverride found;
    bool hit = false;
    bool whole = read_double_buffer(tables.current, tables.sequence, [&](std::uint64_t buffer) {
        hit = false;
        std::uint64_t count = tables.counts[buffer].load(std::memory_order_relaxed);
        if (count > OVERRIDE_CAPACITY) count = OVERRIDE_CAPACITY;
        const ActionOverride* records = tables.overrides[buffer];
        for (std::uint64_t i = 0; i < count; ++i) {
            if (records[i].key.load(std::memory_order_relaxed) != key) continue;
            if (void (*pause)() = override_reader_pause_for_test.load(std::memory_order_relaxed)) pause();
            copy_record(records[i], found);
            hit = true;
            return;
        }
    });
    if (!whole || !hit) return std::nullopt;
    return found;
}

}  // namespace mx::controls
