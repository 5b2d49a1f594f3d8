#include "installer/ini_options.h"

#include "installer/ini_model.h"

namespace mx::installer {

namespace {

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
