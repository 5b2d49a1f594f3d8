// The installer's own reading of marlinox.ini: every line kept as written,
// grouped into sections, and the one kind of line the bindings merge compares,
// `key = value`. It knows no actions, keys or options, only text. All pure.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mx::installer {

// Unicode White_Space (tab to CR, space, U+0085, U+00A0, U+1680, U+2000 to
// U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), UTF-8 encoded.
std::string_view trim_white_space(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
// The pieces between runs of white space, empty pieces dropped.
std::vector<std::string_view> split_white_space(std::string_view text);

// Cut at every LF; a CR right before the LF goes with it, a CR elsewhere stays.
// Text after the last LF is a line only when it is not empty.
std::vector<std::string> split_lines(std::string_view text);

struct IniSection {
    // Trimmed name from the header, letter case kept (the runtime compares
    // section names byte for byte); empty for the preamble.
    std::string name;
    // Every line below the header up to the next one, as written, no line end.
    std::vector<std::string> lines;
    // The header line as written; absent for the preamble.
    std::optional<std::string> header;
};

struct IniDocument {
    // Never empty: sections[0] is the preamble, then one entry per header in
    // file order. A name may repeat.
    std::vector<IniSection> sections;
};

struct IniBinding {
    std::string key;    // before the first "=", trimmed, case kept; may be empty
    std::string value;  // after it up to a "#", white-space runs made one blank
};

// The multiset of a section's bindings, ordered by key bytes then value bytes.
using BindingCounts = std::map<std::pair<std::string, std::string>, std::uint64_t>;

IniDocument parse_ini(std::string_view text);

// The same document with each section name once: at its first header, holding
// the lines of every section of that name in file order. This is how the
// runtime reads a file that repeats a section.
IniDocument join_sections(const IniDocument& document);

std::optional<IniBinding> parse_binding(std::string_view line);
std::vector<IniBinding> collect_bindings(std::span<const std::string> lines);
bool has_bindings(std::span<const std::string> lines);
BindingCounts count_bindings(std::span<const IniBinding> bindings);
BindingCounts count_section_bindings(std::span<const std::string> lines);

// The first section whose name equals `name` byte for byte ("" = preamble).
const IniSection* find_section(const IniDocument& document, std::string_view name);

// The first line whose binding key equals `key` byte for byte.
std::optional<std::string> find_key_line(std::span<const std::string> lines, std::string_view key);

inline constexpr std::uint64_t NO_KEY_INDEX = UINT64_MAX;
// Position of the first line with that binding key; NO_KEY_INDEX when none,
// so absent keys sort after every present one.
std::uint64_t find_key_index(std::span<const std::string> lines, std::string_view key);

}  // namespace mx::installer
