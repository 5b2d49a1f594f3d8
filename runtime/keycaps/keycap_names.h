#pragma once
// The key caps of the icon library: row i of KEYCAP_NAMES is the picture
// with icon id 1000 + i. Only the names live in the runtime (the pictures are
// the library's); the rows come from keycap_names.txt, which the library's
// generator reads as well.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mx::keycaps {

inline constexpr std::size_t KEYCAP_COUNT = 104;
inline constexpr std::size_t KEYCAP_NAME_FIELD = 16;

// The icon id of key cap 0; key cap i is KEYCAP_ICON_BASE + i.
inline constexpr std::uint32_t KEYCAP_ICON_BASE = 1000;

// A 16-byte name field, padded with NUL bytes (a 16-byte name has none).
struct KeycapName {
    char bytes[KEYCAP_NAME_FIELD];

    constexpr std::string_view name() const {
        std::size_t n = 0;
        while (n < KEYCAP_NAME_FIELD && bytes[n] != '\0') ++n;
        return {bytes, n};
    }
};

inline constexpr KeycapName KEYCAP_NAMES[KEYCAP_COUNT] = {
#include "keycap_names_table.h"
};

}  // namespace mx::keycaps
