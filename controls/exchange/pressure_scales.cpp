#include "controls/exchange/pressure_scales.h"

namespace mx::controls {

constinit PressureScales PRESSURE_SCALES;

void publish_pressure_keys(PressureScales& scales, const PressureKey* entries, std::size_t count) {
    if (count > PRESSURE_KEY_LIMIT) count = PRESSURE_KEY_LIMIT;
    std::uint64_t next = scales.current.load(std::memory_order_relaxed) ^ 1;
    scales.sequence[next].fetch_add(1, std::memory_order_acq_rel);
    scales.key_count[next].store(0, std::memory_order_release);
    for (std::size_t i = 0; i < count; ++i) {
        scales.keys[next][i].store(entries[i].key, std::memory_order_relaxed);
        scales.groups[next][i].store(entries[i].group, std::memory_order_relaxed);
    }
    scales.key_count[next].store(count, std::memory_order_release);
    scales.sequence[next].fetch_add(1, std::memory_order_release);
    scales.current.store(next, std::memory_order_release);
}

std::int32_t pressure_group_of(const PressureScales& scales, std::uint64_t key) {
    for (;;) {
        std::uint64_t buffer = scales.current.load(std::memory_order_acquire);
        std::uint64_t before = scales.sequence[buffer].load(std::memory_order_acquire);
        if (before & 1) continue;  // being refilled: current has moved or is about to
        std::int32_t found = -1;
        std::uint64_t count = scales.key_count[buffer].load(std::memory_order_acquire);
        if (count > PRESSURE_KEY_LIMIT) count = PRESSURE_KEY_LIMIT;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (scales.keys[buffer][i].load(std::memory_order_relaxed) != key) continue;
            found = static_cast<std::int32_t>(scales.groups[buffer][i].load(std::memory_order_relaxed));
            break;
        }
        std::atomic_thread_fence(std::memory_order_acquire);
        if (scales.sequence[buffer].load(std::memory_order_relaxed) == before) return found;
    }
}

}  // namespace mx::controls
