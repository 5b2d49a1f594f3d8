/*
 * Converts text between UTF-8 and UTF-16, tests and strips white space, cuts words and changes
 * case, working on borrowed views and writing into String or Vec. Non-ASCII UTF-8 input goes
 * through one decoder, next_code_point, whose reported length moves the caller forward by at least
 * one byte even on bad input, so the scanning loops end. ASCII bytes mostly take a shorter path:
 * flat lookup tables, or an eight-byte scan. Utf8Sink gathers output for the UTF-16 and upper-case
 * conversions and must be flushed before its target string is read.
 */
#include "base/text.h"

#include <algorithm>
#include <array>

#include "unicode_tables.h"

namespace mx {
namespace {

using unicode_tables::UPPER_RUNS;
using unicode_tables::UPPER_SPECIAL;
using unicode_tables::WHITE_SPACE_RANGES;

// The bytes encode_utf8 gives for REPLACEMENT_CHARACTER; the two constants must stay in step.
constexpr std::string_view REPLACEMENT_UTF8 = "\xEF\xBF\xBD";

constexpr bool is_surrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
constexpr bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The ASCII part of the tables as flat arrays, built from the generated
// tables at compile time: the common case then needs no search.
constexpr std::array<bool, 128> make_ascii_white() {
    std::array<bool, 128> white{};
    for (const auto& r : WHITE_SPACE_RANGES)
        for (char32_t c = r.first; c <= r.last && c < 128; ++c) white[c] = true;
    return white;
}
constexpr std::array<char, 128> make_ascii_upper() {
    std::array<char, 128> upper{};
    for (int c = 0; c < 128; ++c) upper[c] = static_cast<char>(c);
    for (const auto& run : UPPER_RUNS)
        for (char32_t i = 0; i < run.count; ++i) {
            // A run names every stride-th code point from `first`, all moved by the same delta.
            // The sum is taken in signed 64 bits because a delta may be negative: 0x61 with delta
            // -32 gives 0x41. Pairs with either side outside ASCII are left out, so such a
            // character keeps its identity entry here.
            char32_t c = run.first + i * run.stride;
            char32_t u = static_cast<char32_t>(static_cast<std::int64_t>(c) + run.delta);
            if (c < 128 && u < 128) upper[c] = static_cast<char>(u);
        }
    return upper;
}
constexpr std::array<bool, 128> ASCII_WHITE = make_ascii_white();
constexpr std::array<char, 128> ASCII_UPPER = make_ascii_upper();


// Collects output bytes in a small buffer so that String grows in chunks
// rather than once per code point.
class Utf8Sink {
public:
    explicit Utf8Sink(String& out) : out_(out) {}
    // Writes out what is still buffered, so `out` must outlive the sink. append_utf16_as_utf8
    // relies on this for its last bytes.
    ~Utf8Sink() { flush(); }
    Utf8Sink(const Utf8Sink&) = delete;
    Utf8Sink& operator=(const Utf8Sink&) = delete;

    void put_byte(char b) {
        if (len_ == sizeof(buf_)) flush();
        buf_[len_++] = b;
    }
    void put_code_point(char32_t c) {
        // The encoded length is not known yet, so room for the longest form, 4 bytes, is made
        // first. With 252 bytes held the code point still fits; with 253 the buffer is emptied.
        if (len_ + 4 > sizeof(buf_)) flush();
        len_ += encode_utf8(c, buf_ + len_);
    }
    void put_bytes(std::string_view bytes) {
        // Buffered bytes come earlier in the text, so they must reach the string before these do.
        flush();
        out_.append(bytes);
    }
    void flush() {
        out_.append(std::string_view(buf_, len_));
        len_ = 0;
    }

private:
    String& out_;
    char buf_[256];
    std::size_t len_ = 0;
};

// `from` may equal the size, which gives an empty view, but must not exceed it, or the unsigned
// length would wrap around.
std::string_view tail(std::string_view text, std::size_t from) {
    return std::string_view(text.data() + from, text.size() - from);
}

// Length of the run of ASCII bytes at the start, eight at a time.
std::size_t ascii_prefix(std::string_view text) {
    std::size_t i = 0;
    while (i + 8 <= text.size()) {
        // The copy through memcpy allows any alignment. The mask tests the top bit of all eight
        // bytes, so byte order does not matter; a hit leaves the exact position to the byte loop
        // below. Eleven ASCII bytes take one word step and three single steps.
        std::uint64_t word;
        __builtin_memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    return i;
}

}  // namespace

std::size_t encode_utf8(char32_t c, char* out) {
    // Replacing first keeps surrogates out of the three-byte branch, which would otherwise encode
    // them as ill-formed UTF-8.
    if (is_surrogate(c) || c > 0x10FFFF) c = REPLACEMENT_CHARACTER;
    if (c < 0x80) {
        out[0] = static_cast<char>(c);
        return 1;
    }
    if (c < 0x800) {
        out[0] = static_cast<char>(0xC0 | (c >> 6));
        out[1] = static_cast<char>(0x80 | (c & 0x3F));
        return 2;
    }
    if (c < 0x10000) {
        // U+20AC, for example, splits into 0x2, 0x02 and 0x2C, giving E2 82 AC.
        out[0] = static_cast<char>(0xE0 | (c >> 12));
        out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (c & 0x3F));
        return 3;
    }
    out[0] = static_cast<char>(0xF0 | (c >> 18));
    out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (c & 0x3F));
    return 4;
}

CodePoint next_code_point(std::string_view text) {
    MX_ASSERT(!text.empty());
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};

    // Well-formed sequences: the second byte's range depends on the lead (it
    // excludes overlong forms, surrogates and values above U+10FFFF); every
    // later byte is 80..BF.
    std::size_t need;
    char32_t value;
    // These bounds hold for the second byte only; the loop widens them to the full continuation
    // range after it has passed.
    unsigned char lo = 0x80, hi = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lo = 0xA0;
        if (lead == 0xED) hi = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lo = 0x90;
        if (lead == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte with no lead, C0, C1, or F5 and above: none can begin a sequence, so
        // it is taken alone.
        return {REPLACEMENT_CHARACTER, 1, false};
    }
    for (std::size_t i = 1; i <= need; ++i) {
        // The end test comes first so that no byte past the text is read. Here i counts the bytes
        // accepted so far, and the offending byte is left for the next call. E2 82 at the end of
        // the text fails at i = 2 and is one subpart; ED A0 80 fails at i = 1, and its other two
        // bytes then fail singly, making three.
        if (i == text.size() || byte(i) < lo || byte(i) > hi)
            return {REPLACEMENT_CHARACTER, static_cast<std::uint8_t>(i), false};
        value = value << 6 | (byte(i) & 0x3F);
        lo = 0x80;
        hi = 0xBF;
    }
    return {value, static_cast<std::uint8_t>(need + 1), true};
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        i += ascii_prefix(tail(bytes, i));
        // next_code_point needs at least one byte, and the ASCII run may have reached the end.
        if (i == bytes.size()) break;
        CodePoint cp = next_code_point(tail(bytes, i));
        if (!cp.valid) return false;
        i += cp.length;
    }
    return true;
}

String utf8_lossy(std::string_view bytes) {
    String out;
    // Only a first estimate: a single bad byte turns into three, so the result can be longer than
    // the input.
    out.reserve(bytes.size());
    std::size_t good_from = 0;  // start of the well-formed run not yet copied
    std::size_t i = 0;
    while (i < bytes.size()) {
        i += ascii_prefix(tail(bytes, i));
        if (i == bytes.size()) break;
        CodePoint cp = next_code_point(tail(bytes, i));
        if (!cp.valid) {
            // Well-formed text is copied as whole runs, ended only by a bad subpart or the end of
            // the input. The next run starts just after that subpart.
            out.append(std::string_view(bytes.data() + good_from, i - good_from));
            out.append(REPLACEMENT_UTF8);
            good_from = i + cp.length;
        }
        i += cp.length;
    }
    out.append(tail(bytes, good_from));
    return out;
}

void append_utf8(String& out, char32_t c) {
    char buf[4];
    out.append(std::string_view(buf, encode_utf8(c, buf)));
}

void append_utf8_as_utf16(Vec<char16_t>& out, std::string_view text) {
    out.reserve(out.size() + text.size());  // never more units than bytes
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        CodePoint cp = next_code_point(tail(text, i));
        i += cp.length;
        if (cp.value < 0x10000) {
            out.push_back(static_cast<char16_t>(cp.value));
        } else {
            // A surrogate pair carries 20 bits, ten in each unit. U+1F600 leaves 0xF600, which
            // splits into 0x3D and 0x200 and gives D83D DE00.
            char32_t v = cp.value - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        }
    }
}

Vec<char16_t> utf8_to_utf16(std::string_view text) {
    Vec<char16_t> out;
    append_utf8_as_utf16(out, text);
    return out;
}

void append_utf16_as_utf8(String& out, std::span<const char16_t> units) {
    out.reserve(out.size() + units.size());
    Utf8Sink sink(out);
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t u = units[i];
        if (u < 0x80) {
            sink.put_byte(static_cast<char>(u));
        } else if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
                   units[i + 1] <= 0xDFFF) {
            // Undoes the split into ten-bit halves: D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
            // U+1F600. The extra increment then steps over the second unit of the pair.
            sink.put_code_point(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            // A surrogate that is not part of a pair encodes as U+FFFD.
            sink.put_code_point(u);
        }
    }
}

String utf16_to_utf8(std::span<const char16_t> units) {
    String out;
    append_utf16_as_utf8(out, units);
    return out;
}

bool is_white_space(char32_t c) {
    if (c < 128) return ASCII_WHITE[c];
    const auto* end = std::end(WHITE_SPACE_RANGES);
    // Finds the first range ending at or after c; c is inside it exactly when the range also
    // starts at or before c. This needs the table sorted and its ranges disjoint.
    const auto* r = std::lower_bound(std::begin(WHITE_SPACE_RANGES), end, c,
                                     [](const auto& range, char32_t v) { return range.last < v; });
    return r != end && r->first <= c;
}

std::string_view trim_start(std::string_view text) {
    while (!text.empty()) {
        unsigned char b = static_cast<unsigned char>(text[0]);
        if (b < 0x80) {
            if (!ASCII_WHITE[b]) break;
            text.remove_prefix(1);
            continue;
        }
        CodePoint cp = next_code_point(text);
        if (!cp.valid || !is_white_space(cp.value)) break;
        text.remove_prefix(cp.length);
    }
    return text;
}

std::string_view trim_end(std::string_view text) {
    while (!text.empty()) {
        std::size_t n = text.size();
        unsigned char b = static_cast<unsigned char>(text[n - 1]);
        if (b < 0x80) {
            if (!ASCII_WHITE[b]) break;
            text.remove_suffix(1);
            continue;
        }
        // The last code point starts at most three continuation bytes back;
        // it counts only when it decodes exactly up to the end.
        std::size_t start = n - 1;
        while (start > 0 && n - start < 4 && is_continuation(static_cast<unsigned char>(text[start]))) --start;
        CodePoint cp = next_code_point(tail(text, start));
        // The length check protects stray continuation bytes. For the bytes 20 80 the walk back
        // stops at the space, which decodes with length 1 and ends before n = 2; without the
        // check, the removal would drop the 80 as if it were white space.
        if (!cp.valid || start + cp.length != n || !is_white_space(cp.value)) break;
        text.remove_suffix(cp.length);
    }
    return text;
}

std::string_view trim(std::string_view text) { return trim_end(trim_start(text)); }

std::optional<std::string_view> Words::take_word(std::string_view& rest, std::string_view extra) {
    // Length of the separator at the front of `at`, or 0 when it is none.
    const auto separator = [&](std::string_view at, std::size_t* step) {
        // Reads the first byte unconditionally, so both loops below test for remaining text before
        // calling this.
        unsigned char b = static_cast<unsigned char>(at[0]);
        if (b < 0x80) {
            *step = 1;
            if (ASCII_WHITE[b]) return true;
            for (char e : extra)
                if (e == static_cast<char>(b)) return true;
            return false;
        }
        // The step is set even when the answer is no, which lets the word loop advance by whole
        // code points and never cut inside one.
        CodePoint cp = next_code_point(at);
        *step = cp.length;
        return cp.valid && is_white_space(cp.value);
    };
    std::size_t step = 0;
    while (!rest.empty() && separator(rest, &step)) rest.remove_prefix(step);
    if (rest.empty()) return std::nullopt;
    std::size_t len = 0;
    while (len < rest.size() && !separator(tail(rest, len), &step)) len += step;
    // The separator that ended the word stays in `rest` for the next call to skip. With "," as an
    // extra separator, " a,b" yields "a" and leaves ",b".
    std::string_view word(rest.data(), len);
    rest.remove_prefix(len);
    return word;
}

String to_ascii_lower(std::string_view text) {
    String out(text);
    char* p = out.data();
    // Working bytewise is right for UTF-8 too: bytes of multi-byte sequences are 0x80 or above and
    // pass through unchanged, and the length stays the same.
    for (std::size_t i = 0; i < out.size(); ++i) p[i] = to_ascii_lower(p[i]);
    return out;
}

String to_ascii_upper(std::string_view text) {
    String out(text);
    char* p = out.data();
    for (std::size_t i = 0; i < out.size(); ++i) p[i] = to_ascii_upper(p[i]);
    return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
    // Folding never changes a length, so unequal sizes settle the answer. Non-ASCII letters must
    // match byte for byte.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (to_ascii_lower(a[i]) != to_ascii_lower(b[i])) return false;
    return true;
}

bool starts_with_ignore_ascii_case(std::string_view text, std::string_view prefix) {
    // The size test must come first, since the view of the leading bytes would otherwise run past
    // the text.
    return text.size() >= prefix.size() && eq_ignore_ascii_case(std::string_view(text.data(), prefix.size()), prefix);
}

// Looks in the special table first, then in the runs, and falls back to c itself. Both tables must
// be sorted by code point for the binary searches.
UpperCase upper_case_of(char32_t c) {
    const auto* special_end = std::end(UPPER_SPECIAL);
    const auto* s = std::lower_bound(std::begin(UPPER_SPECIAL), special_end, c,
                                     [](const auto& entry, char32_t v) { return entry.code < v; });
    if (s != special_end && s->code == c) {
        // Unused places in an entry are zero and are trimmed from the back, so 53 53 0 gives a
        // count of 2. An entry needs at least one nonzero code point for the trimming to stop.
        UpperCase out{{s->upper[0], s->upper[1], s->upper[2]}, 3};
        while (out.code_points[out.count - 1] == 0) --out.count;
        return out;
    }
    // The run that can hold c is the last one starting at or before it.
    const auto* runs_begin = std::begin(UPPER_RUNS);
    const auto* r = std::upper_bound(runs_begin, std::end(UPPER_RUNS), c,
                                     [](char32_t v, const auto& run) { return v < run.first; });
    if (r != runs_begin) {
        --r;
        char32_t offset = c - r->first;
        // Being near a run is not enough: c must fall on its stride and within its count. In a run
        // from U+0101 with stride 2 and delta -1, U+0103 has offset 2 and maps to U+0102, while
        // U+0102 has offset 1 and stays as it is.
        if (offset % r->stride == 0 && offset / r->stride < r->count)
            return {{static_cast<char32_t>(static_cast<std::int64_t>(c) + r->delta), 0, 0}, 1};
    }
    return {{c, 0, 0}, 1};
}

String to_upper(std::string_view text) {
    String out;
    out.reserve(text.size());
    Utf8Sink sink(out);
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char b = static_cast<unsigned char>(text[i]);
        if (b < 0x80) {
            sink.put_byte(ASCII_UPPER[b]);
            ++i;
            continue;
        }
        CodePoint cp = next_code_point(tail(text, i));
        if (!cp.valid) {
            // Copied raw, because put_code_point would write U+FFFD in place of the original
            // bytes.
            sink.put_bytes(std::string_view(text.data() + i, cp.length));
        } else {
            UpperCase upper = upper_case_of(cp.value);
            for (std::size_t k = 0; k < upper.count; ++k) sink.put_code_point(upper.code_points[k]);
        }
        i += cp.length;
    }
    // The result may be moved out of `out` before the sink's destructor runs, so the buffered
    // bytes have to be in it before the return.
    sink.flush();
    return out;
}

}  // namespace mx
