#pragma once
// Text: UTF-8 decoding and validation, lossy decoding of file bytes, UTF-8 and
// UTF-16 conversion for Windows paths and environment values, trimming and
// splitting at Unicode White_Space, ASCII case folding, Unicode upper case.
//
// Ill-formed input never fails: each maximal subpart of an ill-formed UTF-8
// sequence (the longest prefix of some well-formed sequence, at least one byte)
// and each unpaired UTF-16 surrogate stands for one U+FFFD.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"

namespace mx {

inline constexpr char32_t REPLACEMENT_CHARACTER = U'\uFFFD';

// One decoding step over UTF-8.
struct CodePoint {
    char32_t value;       // the scalar value, or U+FFFD for an ill-formed subpart
    std::uint8_t length;  // bytes taken: 1 to 4
    bool valid;
};

// Decodes the code point that begins the text; the text must not be empty.
// An ill-formed start takes its maximal subpart, so stepping by `length`
// replaces bad bytes exactly as utf8_lossy does.
CodePoint next_code_point(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text, each maximal ill-formed subpart replaced by U+FFFD.
// A byte-order mark stays.
String utf8_lossy(std::string_view bytes);

// Appends the UTF-8 form of a scalar value (a surrogate or a value above
// U+10FFFF appends U+FFFD).
void append_utf8(String& out, char32_t c);
// Writes the UTF-8 form of `c` (U+FFFD for a surrogate or a value past
// U+10FFFF) into `out`, which has room for 4 bytes; returns its length.
std::size_t encode_utf8(char32_t c, char* out);

// UTF-8 to UTF-16 units (no NUL added); ill-formed subparts become U+FFFD.
Vec<char16_t> utf8_to_utf16(std::string_view text);
void append_utf8_as_utf16(Vec<char16_t>& out, std::string_view text);

// UTF-16 units to UTF-8; an unpaired surrogate becomes U+FFFD.
String utf16_to_utf8(std::span<const char16_t> units);
void append_utf16_as_utf8(String& out, std::span<const char16_t> units);

// White space is the Unicode White_Space property: tab to CR, space, U+0085,
// U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Views of the text without White_Space at the front, the back, or both ends.
// Ill-formed bytes are never white space.
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);
std::string_view trim(std::string_view text);

// The words of a text, cut at every run of White_Space and of the extra ASCII
// separator bytes (such as ","); empty words are skipped. Words are views into
// the text: nothing is allocated. Use `next()` step by step or a range-for.
class Words {
public:
    explicit Words(std::string_view text, std::string_view extra_separators = {})
        : rest_(text), extra_(extra_separators) {}

    // The next word, or none when only separators are left.
    std::optional<std::string_view> next() { return take_word(rest_, extra_); }
    // The text after the last word taken (its separators not yet skipped).
    std::string_view rest() const { return rest_; }

    class Iterator {
    public:
        std::string_view operator*() const { return word_; }
        Iterator& operator++() {
            advance();
            return *this;
        }
        // Only the end compares equal to the end; enough for a range-for.
        bool operator==(const Iterator& other) const { return done_ && other.done_; }

    private:
        friend class Words;
        Iterator() = default;
        Iterator(std::string_view rest, std::string_view extra) : rest_(rest), extra_(extra), done_(false) {
            advance();
        }
        void advance() {
            std::optional<std::string_view> w = take_word(rest_, extra_);
            done_ = !w.has_value();
            if (w.has_value()) word_ = *w;
        }
        std::string_view rest_, extra_, word_;
        bool done_ = true;
    };
    Iterator begin() const { return Iterator(rest_, extra_); }
    Iterator end() const { return Iterator(); }

private:
    // Skips separators, then cuts the word off the front of `rest`.
    static std::optional<std::string_view> take_word(std::string_view& rest, std::string_view extra);

    std::string_view rest_;
    std::string_view extra_;
};

inline Words split_white_space(std::string_view text, std::string_view extra_separators = {}) {
    return Words(text, extra_separators);
}

// ASCII case folding: only A-Z and a-z change; every other byte stays.
constexpr char to_ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }
constexpr char to_ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }
String to_ascii_lower(std::string_view text);
String to_ascii_upper(std::string_view text);
bool eq_ignore_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix);

// The full Unicode upper case of one code point: one to three code points
// (U+00DF gives "SS"). Context-dependent and language-specific rules do not
// apply; a code point without a mapping gives itself.
struct UpperCase {
    char32_t code_points[3];
    std::uint8_t count;
};
UpperCase upper_case_of(char32_t c);

// The text with every code point replaced by its full upper case, so it may
// grow. Ill-formed bytes are copied unchanged.
String to_upper(std::string_view text);

}  // namespace mx
