#include "installer/quarn_option.h"

#include <optional>
#include <vector>

#include "installer/ini_model.h"
#include "installer/quarn_switch.h"

namespace mx::installer {
namespace {

enum class Header { None, Options, Other };

// The runtime's reading of a line: a comment from the first "#" dropped, the
// rest trimmed; a header is "[...]" as a whole, and names the options section
// when the part before any ":" is exactly "options". Lines that only start
// with "[" are no header and leave the section as it was.
// The reading side (is_options_header, installer/ini_options.h) holds the same
// rule; the two are meant to become one.
Header header_kind(std::string_view code) {
    if (code.size() < 2 || code.front() != '[' || code.back() != ']') return Header::None;
    const std::string_view inner = code.substr(1, code.size() - 2);
    const std::string_view name = trim_white_space(inner.substr(0, inner.find(':')));
    return name == "options" ? Header::Options : Header::Other;
}

}  // namespace

std::string set_quarn_option(std::string_view text, bool on) {
    const std::string new_line = on ? "quarn = on" : "quarn = off";
    const BomNewline parts = split_bom_newline(text);
    std::vector<std::string> lines = split_lines(parts.body);

    bool in_options = false;
    std::optional<std::size_t> first_header;
    std::optional<std::size_t> last_quarn;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        const std::string_view code = trim_white_space(line.substr(0, line.find('#')));
        const Header kind = header_kind(code);
        if (kind != Header::None) {
            in_options = kind == Header::Options;
            if (in_options && !first_header) first_header = i;
            continue;
        }
        if (!in_options) continue;
        const std::size_t eq = code.find('=');
        if (eq != std::string_view::npos && trim_white_space(code.substr(0, eq)) == "quarn") last_quarn = i;
    }

    if (last_quarn) {
        lines[*last_quarn] = new_line;
    } else if (first_header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*first_header) + 1, new_line);
    } else {
        lines.insert(lines.begin(), {"[options]", new_line});
    }

    std::string out(parts.mark);
    for (const std::string& line : lines) {
        out += line;
        out += parts.newline;
    }
    return out;
}

}  // namespace mx::installer
