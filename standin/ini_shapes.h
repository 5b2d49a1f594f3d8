#pragma once
// marlinox.ini texts of a chosen shape up to the 1 MiB a load reads, for the
// load's benchmarks and the Wine check that saves such files while the game
// runs: a line repeated while the text stays within 1 MiB, and the shortest
// distinct names.

#include <cstddef>
#include <string>
#include <string_view>

namespace mx::standin {

inline constexpr std::size_t INI_SHAPE_BYTES = 1 << 20;

// `head`, then `line(i)` for i = 0, 1, ... while the text stays within 1 MiB.
template <class Line>
std::string up_to_a_mib(std::string head, Line line) {
    for (int i = 0;; ++i) {
        std::string next = line(i);
        if (head.size() + next.size() > INI_SHAPE_BYTES) return head;
        head += next;
    }
}

// Section names compare byte for byte, group names under ASCII case folding.
inline constexpr std::string_view GROUP_NAME_CHARACTERS = "abcdefghijklmnopqrstuvwxyz0123456789._-!$%&*+/<>?^~";
inline constexpr std::string_view SECTION_NAME_CHARACTERS =
    "abcdefghijklmnopqrstuvwxyz0123456789._-!$%&*+/<>?^~ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The i-th of the shortest distinct names: two characters while they last,
// then three.
inline std::string short_name(int i, std::string_view alphabet = SECTION_NAME_CHARACTERS) {
    const int n = static_cast<int>(alphabet.size());
    std::string name;
    if (i >= n * n) {
        i -= n * n;
        name += alphabet[i / (n * n) % n];
    }
    name += alphabet[i / n % n];
    name += alphabet[i % n];
    return name;
}

}  // namespace mx::standin
