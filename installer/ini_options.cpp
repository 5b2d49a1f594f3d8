/*
 * Works out the `quarn` setting from the text of marlinox.ini, line by line and without building a
 * document. line_content strips the comment first, and both section_header_name and option_line
 * work on what is left. read_quarn_option combines them and carries the current section from line
 * to line. Returned views point into the caller's text.
 */
#include "installer/ini_options.h"

#include "installer/ini_model.h"

namespace mx::installer {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

// A line without its comment, trimmed.
std::string_view line_content(std::string_view line) {
    return trim_white_space(line.substr(0, line.find('#')));
}

std::optional<std::string_view> header_name_of_content(std::string_view content) {
    // The size check also protects front() and back(), which need a non-empty view. "[]" passes as
    // a header with an empty name, so it closes an open options section.
    if (content.size() < 2 || content.front() != '[' || content.back() != ']') return std::nullopt;
    std::string_view inner = content.substr(1, content.size() - 2);
    return trim_white_space(inner.substr(0, inner.find(':')));
}

// Only `text` is folded, so `lower` must already be in lower case.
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

std::string_view drop_byte_order_mark(std::string_view text) {
    if (text.starts_with(BYTE_ORDER_MARK)) text.remove_prefix(BYTE_ORDER_MARK.size());
    return text;
}

std::optional<std::string_view> section_header_name(std::string_view line) {
    return header_name_of_content(line_content(line));
}

bool is_options_header(std::string_view line) { return section_header_name(line) == "options"; }

std::optional<OptionLine> option_line(std::string_view line) {
    // The comment goes before the "=" is looked for, so `quarn # = on` is no key line.
    std::string_view content = line_content(line);
    std::size_t equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return OptionLine{trim_white_space(content.substr(0, equals)), trim_white_space(content.substr(equals + 1))};
}

std::optional<bool> read_quarn_option(std::string_view ini_text) {
    std::optional<bool> quarn;
    bool in_options = false;
    ini_text = drop_byte_order_mark(ini_text);
    while (!ini_text.empty()) {
        std::size_t end = ini_text.find('\n');
        std::string_view line = ini_text.substr(0, end);
        // Without a last LF the rest is consumed whole; adding 1 to npos would wrap to 0 and the
        // loop would never end.
        ini_text.remove_prefix(end == std::string_view::npos ? ini_text.size() : end + 1);

        // Headers are tested first because one such as `[a=b]` would also pass as a key line.
        if (auto name = section_header_name(line)) {
            in_options = *name == "options";
            continue;
        }
        if (!in_options) continue;
        auto option = option_line(line);
        if (!option || option->key != "quarn") continue;
        // Any other value is refused and leaves the earlier one in force.
        if (equals_ascii_lower(option->value, "on"))
            quarn = true;
        else if (equals_ascii_lower(option->value, "off"))
            quarn = false;
    }
    return quarn;
}

}  // namespace mx::installer
