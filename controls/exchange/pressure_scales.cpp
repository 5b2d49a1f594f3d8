/*
 * Keeps the pressure key list in two buffers: publishing replaces the whole list in one, and a
 * lookup scans the other for the first matching key. The entry words are relaxed atomics, so
 * agreement between them rests on the double-buffer helpers.
 */
#include "controls/exchange/pressure_scales.h"

#include "controls/exchange/double_buffer.h"

namespace mx::controls {

constinit PressureScales PRESSURE_SCALES;

void publish_pressure_keys(PressureScales& scales, const PressureKey* entries, std::size_t count) {
    // Entries past the 32nd are dropped, so a key found only there is later answered with -1.
    if (count > PRESSURE_KEY_LIMIT) count = PRESSURE_KEY_LIMIT;
    publish_double_buffer(scales.current, scales.sequence, [&](std::uint64_t next) {
        for (std::size_t i = 0; i < count; ++i) {
            scales.keys[next][i].store(entries[i].key, std::memory_order_relaxed);
            scales.groups[next][i].store(entries[i].group, std::memory_order_relaxed);
        }
        scales.key_count[next].store(count, std::memory_order_relaxed);
    });
}

std::int32_t pressure_group_of(const PressureScales& scales, std::uint64_t key) {
    std::int32_t found = -1;
    const bool whole = read_double_buffer(scales.current, scales.sequence, [&](std::uint64_t buffer) {
        // Reset inside the body because a retry runs it again, and a match from the abandoned pass
        // must not survive.
        found = -1;
        std::uint64_t count = scales.key_count[buffer].load(std::memory_order_relaxed);
        if (count > PRESSURE_KEY_LIMIT) count = PRESSURE_KEY_LIMIT;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (scales.keys[buffer][i].load(std::memory_order_relaxed) != key) continue;
            found = static_cast<std::int32_t>(scales.groups[buffer][i].load(std::memory_order_relaxed));
            break;
        }
    });
    // A list that kept changing under the reader counts as no entry: the
    // game's own value is read unscaled this once.
    return whole ? found : -1;
}

}  // namespace mx::controls
