#pragma once
// The one reader of the published action overrides, for the redirects on
// the game's threads: no lock, no allocation, no system call. It scans at
// most the count of the buffer `current` names for the key and copies the
// hit, under that buffer's sequence word (double_buffer.h); a buffer the
// writer kept refilling gives "no override" (the game keeps its own value).

#include <atomic>
#include <cstdint>
#include <optional>

#include "controls/exchange/action_override_tables.h"

namespace mx::controls {

// A copy of one published ActionOverride.
struct FoundOverride {
    std::uint64_t history[8];  // (value bits << 32) | game time; history_len valid
    std::uint64_t key;
    std::uint32_t action;
    float value;
    float previous;
    std::uint32_t history_len;
};

// The override the current frame publishes for the game's action key.
std::optional<FoundOverride> find_action_override(const ActionOverrideTables& tables, std::uint64_t key);
inline std::optional<FoundOverride> find_action_override(std::uint64_t key) {
    return find_action_override(ACTION_OVERRIDES, key);
}

// Tests only: called by the reader between finding the key and copying its
// record, so a test can publish in between.
extern constinit std::atomic<void (*)()> override_reader_pause_for_test;

}  // namespace mx::controls
