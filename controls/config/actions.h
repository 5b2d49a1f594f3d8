#pragma once
// The game's control actions: their hash, the embedded table of all 858 with
// index, hash and name, and the lookups between names, indices and hashes.
// Every function here is pure and safe on any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/text.h"

namespace mx::config {

// Position of an action in the game's action hash table.
using ActionIndex = std::uint32_t;
inline constexpr ActionIndex ACTION_COUNT = 858;

// The game's identifier of an action: one-at-a-time hash of its INPUT_ name.
using ActionHash = std::uint32_t;

// Incremental form of the hash, so a name can be hashed in pieces without
// forming the whole text. ASCII upper case folds to lower; other bytes count
// as they are.
class ActionHasher {
public:
    constexpr ActionHasher& add(std::string_view bytes) {
        for (char c : bytes) {
            h_ += static_cast<std::uint8_t>(to_ascii_lower(c));
            h_ += h_ << 10;
            h_ ^= h_ >> 6;
        }
        return *this;
    }
    constexpr ActionHash finish() const {
        std::uint32_t h = h_;
        h += h << 3;
        h ^= h >> 11;
        h += h << 15;
        return h;
    }

private:
    std::uint32_t h_ = 0;
};

constexpr ActionHash action_hash(std::string_view full_name) {
    return ActionHasher().add(full_name).finish();
}

// The table text: per action, in index order, one line of "0x" and three
// lower-case hex digits, a tab, "0x" and eight lower-case hex digits, a tab,
// and the INPUT_ name or nothing. Line feeds only.
extern const std::string_view ACTION_TABLE_TEXT;

// Resolves a configuration name (without INPUT_) or an ID_<hex index> form
// against the game's table (its hashes in index order). Allocates nothing.
std::optional<ActionIndex> find_action(std::span<const ActionHash> table, std::string_view name);

// The action's name without INPUT_, or "#" and three lower-case hex digits
// when the table has no name for it (or no such row).
String lookup_action_name(ActionIndex index);

// lookup_action_name of every index, in index order, from one walk of the
// table (for callers that name many actions at once).
Vec<String> lookup_action_names();

std::optional<ActionHash> lookup_action_hash(ActionIndex index);

// The name without INPUT_ of the row holding the hash, or "ID_" and the
// row's index in upper-case hex for a row without a name; none when no row
// holds it.
std::optional<String> lookup_action_name_by_hash(ActionHash hash);

// The text without every leading "INPUT_" (a view into the same text).
std::string_view strip_input_prefix(std::string_view text);

// The same lookups over a text of their choice, so the rules for reading a
// table line can be checked on small texts.
namespace detail {
String lookup_action_name_in(std::string_view table_text, ActionIndex index);
std::optional<ActionHash> lookup_action_hash_in(std::string_view table_text, ActionIndex index);
std::optional<String> lookup_action_name_by_hash_in(std::string_view table_text, ActionHash hash);
}  // namespace detail

}  // namespace mx::config
