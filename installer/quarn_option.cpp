#include "installer/quarn_option.h"

#include <optional>
#include <vector>

#include "installer/ini_model.h"
#include "installer/ini_options.h"
#include "installer/quarn_switch.h"

namespace mx::installer {

// The sections and keys are found with the reading side's rules
// (installer/ini_options.h), so the line written is the line read.
std::string set_quarn_option(std::string_view text, bool on) {
    const std::string new_line = on ? "quarn = on" : "quarn = off";
    // split_bom_newline drops one leading mark, as the reading side does.
    const BomNewline parts = split_bom_newline(text);
    std::vector<std::string> lines = split_lines(parts.body);

    bool in_options = false;
    bool in_preamble = true;
    bool preamble_has_key = false;
    std::optional<std::size_t> first_header;
    std::optional<std::size_t> last_quarn;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (const auto name = section_header_name(lines[i])) {
            in_preamble = false;
            in_options = *name == "options";
            if (in_options && !first_header) first_header = i;
            continue;
        }
        const auto option = option_line(lines[i]);
        if (in_preamble && option) preamble_has_key = true;
        if (in_options && option && option->key == "quarn") last_quarn = i;
    }

    if (last_quarn) {
        lines[*last_quarn] = new_line;
    } else if (first_header) {
        lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*first_header) + 1, new_line);
    } else if (!preamble_has_key) {
        lines.insert(lines.begin(), {"[options]", new_line});
    } else {
        // A header on top would pull the key lines before the first header
        // into the options section, where they would become options (a
        // `quarn` among them overriding the new line): open it at the end.
        lines.insert(lines.end(), {"[options]", new_line});
    }

    std::string out(parts.mark);
    for (const std::string& line : lines) {
        out += line;
        out += parts.newline;
    }
    return out;
}

}  // namespace mx::installer
