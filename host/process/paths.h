#pragma once
// Paths: UTF-16 units as Windows takes them. File names inside the runtime are
// UTF-8 and are widened when joined. The game folder, once the start sequence
// has stored it, is the place of every file the runtime reads and writes.

#include <cstddef>
#include <span>
#include <string_view>

#include "base/vec.h"

namespace mx {

// A folder as UTF-16 units ending in `\` or `/`, without a NUL; empty means
// "no folder".
using GameFolder = Vec<char16_t>;

// A NUL-terminated UTF-16 path.
class WidePath {
public:
    WidePath() { units_.push_back(u'\0'); }
    explicit WidePath(std::span<const char16_t> units);

    const char16_t* c_str() const { return units_.data(); }
    // The units without the NUL.
    std::span<const char16_t> units() const { return {units_.data(), units_.size() - 1}; }
    std::size_t size() const { return units_.size() - 1; }

    void append(std::span<const char16_t> units);
    void append_utf8(std::string_view text);

private:
    Vec<char16_t> units_;  // the path and its NUL
};

// The units with a terminating NUL.
WidePath to_wide_cstr(std::span<const char16_t> units);

// folder + name; the folder ends in a separator or is empty.
WidePath join_wide_path(std::span<const char16_t> folder, std::string_view name);

// The name in the stored game folder; the bare name when none is stored.
WidePath make_game_path(std::string_view name);

// Replaces the stored game folder; an empty folder stores nothing.
void store_game_folder(std::span<const char16_t> folder);

// Up to and including the last `\` or `/`; empty when there is none.
std::span<const char16_t> folder_of(std::span<const char16_t> path);

inline bool is_path_separator(char16_t unit) { return unit == u'\\' || unit == u'/'; }

// Forgets the stored game folder (tests only).
void reset_stored_game_folder_for_test();

}  // namespace mx
