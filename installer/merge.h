// Carrying the user's edits of marlinox.ini over to new defaults: a three-way
// merge of the user's file and this release's defaults against the earlier
// default most like the user's file. Pure text work on the ini model; repeated
// sections count as one, joined as the runtime joins them.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer/ini_model.h"
#include "installer/past_defaults.h"

namespace mx::installer {

inline constexpr std::string_view CURRENT_BASE_NAME = "current";
inline constexpr std::string_view PREAMBLE_LABEL = "(top)";
inline constexpr std::string_view WHOLE_SECTION_KEY = "(whole section)";

struct KeptChange {
    std::string label;              // section name as written; "(top)" for the preamble
    std::vector<std::string> keys;  // ascending bytes, or the single "(whole section)"
};

struct MergeResult {
    std::string text;  // LF line ends, no CR added, ends with LF
    std::string base;  // the chosen candidate's name, or "current"
    std::vector<KeptChange> kept;
};

using ChangedKeys = std::set<std::string>;

// Same bindings section by section (order, comments and spacing aside).
bool compare_bindings(const IniDocument& a, const IniDocument& b);

// How many of the user's binding lines the candidate also has.
std::uint64_t score_match(const IniDocument& user, const IniDocument& candidate);

// Keys the user added, removed, revalued or repeated a different number of
// times against the base section (none = every user key is changed).
ChangedKeys find_changed_keys(std::span<const std::string> user_lines, const IniSection* base_section);

// Every line whose binding key equals `key` byte for byte, in order.
std::vector<std::string> collect_key_lines(std::span<const std::string> lines, std::string_view key);

// Absent when the user's file needs no rewrite. Candidates for the base are
// `past` in order, then `current_text` under the name "current"; ties go to
// the earlier one.
std::optional<MergeResult> merge_bindings(std::string_view user_text, std::span<const DefaultsVersion> past,
                                          std::string_view current_text);

// The same over the shipped tables: past_defaults() and current_default_ini().
std::optional<MergeResult> merge_bindings(std::string_view user_text);

}  // namespace mx::installer
