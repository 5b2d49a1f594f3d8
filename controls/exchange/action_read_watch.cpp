/*
 * Resolves action keys to indices through a sorted, double-buffered table, and tests how recently
 * an action was read. The writer fills the buffer readers are not directed to; a lookup
 * binary-searches the current one and keeps its result only if the sequence word shows no refill
 * meanwhile.
 */
#include "controls/exchange/action_read_watch.h"

#include "controls/exchange/double_buffer.h"
#include "controls/exchange/seen_markers.h"

namespace mx::controls {

constinit ActionReadWatch ACTION_READ_WATCH;
constinit SeenMarkers SEEN_MARKERS;

void publish_action_keys(ActionReadWatch& watch, const ActionKeyPair* pairs, std::size_t count) {
    if (count > ACTION_COUNT) count = ACTION_COUNT;
    publish_double_buffer(watch.current, watch.sequence, [&](std::uint64_t next) {
        for (std::size_t i = 0; i < count; ++i) {
            watch.keys[next][i].store(pairs[i].key, std::memory_order_relaxed);
            watch.indices[next][i].store(pairs[i].index, std::memory_order_relaxed);
        }
        watch.counts[next].store(count, std::memory_order_relaxed);
    });
}

std::optional<ActionIndex> find_action_index(const ActionReadWatch& watch, std::uint64_t key) {
    std::uint32_t found = ACTION_COUNT;
    const bool whole = read_double_buffer(watch.current, watch.sequence, [&](std::uint64_t buffer) {
        // Reset here because a retry runs this lambda again: an index from a discarded round must
        // not survive into one that finds no match.
        found = ACTION_COUNT;
        std::uint64_t count = watch.counts[buffer].load(std::memory_order_relaxed);
        if (count > ACTION_COUNT) count = ACTION_COUNT;
        if (count == 0) return;
        // The first position whose key is not below `key`, without a branch
        // per step: the game's reads hit the table in no order to predict.
        const std::atomic<std::uint64_t>* keys = watch.keys[buffer];
        std::uint64_t low = 0, n = count;
        // With keys 10, 20, 20, 30 and key 20, low goes 0, 0, 1: equal keys never advance it, so
        // the first duplicate wins.
        while (n > 1) {
            const std::uint64_t half = n / 2;
            low = keys[low + half - 1].load(std::memory_order_relaxed) < key ? low + half : low;
            n -= half;
        }
        // One candidate is left untested. For key 40 in that table low becomes 4, equal to count,
        // hence the bound check before the next load.
        if (keys[low].load(std::memory_order_relaxed) < key) ++low;
        if (low < count && keys[low].load(std::memory_order_relaxed) == key)
            found = watch.indices[buffer][low].load(std::memory_order_relaxed);
    });
    if (!whole || found >= ACTION_COUNT) return std::nullopt;
    return found;
}

bool action_read_within(const ActionReadWatch& watch, ActionIndex index, std::uint32_t tick, std::uint32_t n) {
    if (index >= ACTION_COUNT) return false;
    return read_within(watch.last_read_tick[index].load(std::memory_order_relaxed), tick, n);
}

}  // namespace mx::controls
