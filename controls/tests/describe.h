#pragma once
// Plain-text forms of values for the configuration tests' expected columns.

#include <charconv>
#include <string>

namespace mx::config::testing {

// The shortest text that reads back as `x`.
inline std::string number(float x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

inline std::string hex(unsigned x) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, x, 16);
    std::string s = "0x";
    s.append(buf, r.ptr);
    return s;
}

}  // namespace mx::config::testing
