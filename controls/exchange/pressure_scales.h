#pragma once
// The trigger pressure the action-read redirects apply on game threads. The
// three scales are 32-bit atomic words replaced by exchange, so a reader sees
// either the old or the new value of each; `previous` and `scaling_on` are
// relaxed stores. The key list is double-buffered: a rebuild fills the
// buffer readers are not pointed at (its count 0 until the entries are in),
// bumping its sequence word before and after, then makes it current; a
// reader that saw the sequence move retries, so it never pairs one entry's
// key with another rebuild's group.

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
    std::atomic<std::uint64_t> current{0};  // the buffer readers use, 0 or 1
    std::atomic<std::uint64_t> sequence[2] = {};  // odd while that buffer is filled
    std::atomic<std::uint64_t> key_count[2] = {};
    // The game's action object + 0xD0: how the read redirects know an action.
    std::atomic<std::uint64_t> keys[2][PRESSURE_KEY_LIMIT] = {};
    std::atomic<std::uint64_t> groups[2][PRESSURE_KEY_LIMIT] = {};
};

extern constinit PressureScales PRESSURE_SCALES;

struct PressureKey {
    std::uint64_t key = 0;
    std::uint64_t group = 0;
};

// Frame thread: the list replaced by these entries (at most the first 32).
void publish_pressure_keys(PressureScales& scales, const PressureKey* entries, std::size_t count);

// Any thread: the group of this action key, or -1 when it is not listed.
std::int32_t pressure_group_of(const PressureScales& scales, std::uint64_t key);

}  // namespace mx::controls
