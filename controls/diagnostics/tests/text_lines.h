#pragma once
// A developer file's text as its lines, without their line ends (a heading's
// leading "\n" gives an empty line of its own).

#include <string>
#include <vector>

namespace mx::controls::testing {

inline std::vector<std::string> text_lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

}  // namespace mx::controls::testing
