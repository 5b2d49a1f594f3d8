#pragma once
// The trigger pressure the action-read redirects apply on game threads. The
// three scales are 32-bit atomic words replaced by exchange, so a reader sees
// either the old or the new value of each; `previous`, `scaling_on` and the
// key list are plain relaxed stores. While the key list is rebuilt
// `key_count` is 0 until the new entries are in place.

#include <atomic>
#include <cstdint>

namespace mx::controls {

inline constexpr std::uint32_t PRESSURE_GROUP_LEFT = 0;   // actions ending in _LT
inline constexpr std::uint32_t PRESSURE_GROUP_RIGHT = 1;  // actions ending in _RT
inline constexpr std::uint32_t PRESSURE_GROUP_OTHER = 2;  // every other pressure action
inline constexpr std::size_t PRESSURE_KEY_LIMIT = 32;
inline constexpr std::uint32_t PRESSURE_SCALE_ONE = 0x3F800000;  // 1.0f

struct PressureScales {
    std::atomic<std::uint32_t> scale[3] = {PRESSURE_SCALE_ONE, PRESSURE_SCALE_ONE, PRESSURE_SCALE_ONE};  // f32 bits
    std::atomic<std::uint32_t> previous[3] = {PRESSURE_SCALE_ONE, PRESSURE_SCALE_ONE, PRESSURE_SCALE_ONE};
    std::atomic<std::uint32_t> scaling_on{0};
    std::atomic<std::uint64_t> key_count{0};
    // The game's action object + 0xD0: how the read redirects know an action.
    std::atomic<std::uint64_t> keys[PRESSURE_KEY_LIMIT] = {};
    std::atomic<std::uint64_t> groups[PRESSURE_KEY_LIMIT] = {};
};

extern constinit PressureScales PRESSURE_SCALES;

}  // namespace mx::controls
