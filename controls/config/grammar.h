#pragma once
// marlinox.ini as text: lines, comments, headers with parents, [groups],
// the special sections and key lines, read into a Config. The controls and
// the key caps parse the file with the same function.

#include <cstddef>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "controls/config/config.h"

namespace mx::config {

struct ParsedConfig {
    Config config;
    // One message per line, word or parent that could not be used, in the
    // order found: [groups] first, then the other lines, then the parents.
    // Only the first PROBLEM_RECORD_LIMIT are kept; `problem_count` counts
    // them all.
    Vec<String> problems;
    std::size_t problem_count = 0;
};

// A file of half a million bad lines must not make half a million messages:
// past this many the parser only counts.
inline constexpr std::size_t PROBLEM_RECORD_LIMIT = 40;
// A kept message is cut to this many bytes (at a character's start) and
// ends in "..." then: a line can echo a word as long as the file.
inline constexpr std::size_t PROBLEM_TEXT_LIMIT = 200;

// Groups nest, so a few lines can ask for 2^40 targets, and each use of a
// big group copies it again; a target costs 64 bytes and more, some thirty
// times the bytes of its word. A binding or group line may make at most
// MAX_LIST_TARGETS targets, and the whole file at most MAX_FILE_TARGETS (the
// default file makes about 500), its words and its group copies alike; a
// line that would pass either limit is reported and left out, as if it were
// not there.
inline constexpr std::size_t MAX_LIST_TARGETS = 4096;
inline constexpr std::size_t MAX_FILE_TARGETS = 32768;

// Reads the whole file (already decoded to UTF-8). Never fails: each line,
// word or value it cannot use becomes one problem and is skipped, and the
// rest of the file still applies. A leading byte-order mark is dropped.
ParsedConfig parse_config(std::string_view text);

}  // namespace mx::config
