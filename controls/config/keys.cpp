/*
 * Turns key names into codes and back. Both directions try the keys named by rule first and search
 * KEY_NAMES last; a code that neither covers is written in hex, which parsing does not read back.
 */
#include "controls/config/keys.h"

#include "base/numbers.h"

namespace mx::config {
namespace {

constexpr KeyCode KEY_F0 = 0x6F;  // F1 is 0x70
constexpr unsigned F_KEY_COUNT = 24;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::optional<KeyCode> parse_key_name(std::string_view text) {
    text = trim(text);
    if (text.size() == 1) {
        char c = text.front();
        // These keys' codes equal their upper-case ASCII values, so "w" gives 0x57.
        if (is_upper(c) || is_digit(c)) return static_cast<KeyCode>(c);
        if (is_lower(c)) return static_cast<KeyCode>(to_ascii_upper(c));
    }
    if (text.size() > 1 && (text.front() == 'F' || text.front() == 'f')) {
        std::optional<std::uint16_t> n = parse_u16(text.substr(1));
        // "F5" gives 0x6F + 5 = 0x74; "F0" and "F25" fall through to the table, which has no such
        // row, and give nullopt.
        if (n && *n >= 1 && *n <= F_KEY_COUNT) return static_cast<KeyCode>(KEY_F0 + *n);
    }
    if (const KeyNameRow* row = find_row_ignore_case(KEY_NAMES, text)) return row->code;
    return std::nullopt;
}

String format_key_name(KeyCode code) {
    if ((code >= '0' && code <= '9') || (code >= 'A' && code <= 'Z')) {
        String name;
        name.push_back(static_cast<char>(code));
        return name;
    }
    if (code > KEY_F0 && code <= KEY_F0 + F_KEY_COUNT) {
        unsigned n = code - KEY_F0;
        String name("F");
        if (n >= 10) name.push_back(static_cast<char>('0' + n / 10));
        name.push_back(static_cast<char>('0' + n % 10));
        return name;
    }
    for (const KeyNameRow& row : KEY_NAMES) {
        if (row.code == code) return String(row.name);
    }
    String name("vk0x");
    const char* digits = "0123456789abcdef";
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
        unsigned d = (code >> shift) & 0xF;
        // Leading zeros are skipped, but the last digit is written even when zero: 0x1F gives
        // "vk0x1f" and 0 gives "vk0x0".
        if (d == 0 && !started && shift != 0) continue;
        started = true;
        name.push_back(digits[d]);
    }
    return name;
}

}  // namespace mx::config
