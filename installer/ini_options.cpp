#include "installer/ini_options.h"

#include <array>

namespace mx::installer {

namespace {

// The UTF-8 forms of the White_Space characters above ASCII: U+0085, U+00A0,
// U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. UTF-8
// synchronises on lead bytes, so matching these bytes at an end of the text
// finds exactly the characters a decoder would find there.
constexpr std::array<std::string_view, 19> WIDE_SPACES{
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
};

bool is_ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

std::size_t space_prefix(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.front())) return 1;
    for (std::string_view space : WIDE_SPACES)
        if (text.starts_with(space)) return space.size();
    return 0;
}

std::size_t space_suffix(std::string_view text) {
    if (text.empty()) return 0;
    if (is_ascii_space(text.back())) return 1;
    for (std::string_view space : WIDE_SPACES)
        if (text.ends_with(space)) return space.size();
    return 0;
}

// A line without its comment, trimmed.
std::string_view line_content(std::string_view line) {
    return trim_white_space(line.substr(0, line.find('#')));
}

std::optional<std::string_view> header_name_of_content(std::string_view content) {
    if (content.size() < 2 || content.front() != '[' || content.back() != ']') return std::nullopt;
    std::string_view inner = content.substr(1, content.size() - 2);
    return trim_white_space(inner.substr(0, inner.find(':')));
}

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
    if (text.size() != lower.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower[i]) return false;
    }
    return true;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (std::size_t n = space_prefix(text)) text.remove_prefix(n);
    while (std::size_t n = space_suffix(text)) text.remove_suffix(n);
    return text;
}

std::optional<std::string_view> section_header_name(std::string_view line) {
    return header_name_of_content(line_content(line));
}

bool is_options_header(std::string_view line) { return section_header_name(line) == "options"; }

std::optional<bool> read_quarn_option(std::string_view ini_text) {
    std::optional<bool> quarn;
    bool in_options = false;
    while (!ini_text.empty()) {
        std::size_t end = ini_text.find('\n');
        std::string_view line = ini_text.substr(0, end);
        ini_text.remove_prefix(end == std::string_view::npos ? ini_text.size() : end + 1);

        std::string_view content = line_content(line);
        if (content.empty()) continue;
        if (auto name = header_name_of_content(content)) {
            in_options = *name == "options";
            continue;
        }
        std::size_t equals = content.find('=');
        if (!in_options || equals == std::string_view::npos) continue;
        if (trim_white_space(content.substr(0, equals)) != "quarn") continue;
        std::string_view value = trim_white_space(content.substr(equals + 1));
        // Any other value is refused and leaves the earlier one in force.
        if (equals_ascii_lower(value, "on"))
            quarn = true;
        else if (equals_ascii_lower(value, "off"))
            quarn = false;
    }
    return quarn;
}

}  // namespace mx::installer
