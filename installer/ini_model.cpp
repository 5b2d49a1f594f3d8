/*
 * Splits INI text into lines, sections and bindings without losing what the user wrote. parse_ini
 * cuts the text with split_lines and asks parse_header about each line; a line that is no header
 * goes to the section opened last. The binding functions all rest on parse_binding, so they agree
 * on what counts as a binding. Trimming works on UTF-8 bytes and returns views into the caller's
 * text, which must outlive them. No state is kept between calls.
 */
#include "installer/ini_model.h"

namespace mx::installer {
namespace {

using u8 = unsigned char;

bool is_ascii_white(u8 c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

bool is_two_byte_white(u8 a, u8 b) { return a == 0xC2 && (b == 0x85 || b == 0xA0); }

// The bytes are compared in their UTF-8 form, without decoding: E2 80 AF, for example, is U+202F.
bool is_three_byte_white(u8 a, u8 b, u8 c) {
    if (a == 0xE1) return b == 0x9A && c == 0x80;
    if (a == 0xE2 && b == 0x80) return (c >= 0x80 && c <= 0x8A) || c == 0xA8 || c == 0xA9 || c == 0xAF;
    if (a == 0xE2) return b == 0x81 && c == 0x9F;
    if (a == 0xE3) return b == 0x80 && c == 0x80;
    return false;
}

// Bytes of the white-space character that starts at `i`, 0 when none does.
// Lead bytes never occur inside a sequence, so a byte-wise match is a
// character match in valid UTF-8.
std::size_t white_at(std::string_view s, std::size_t i) {
    // The cast matters where char is signed: a byte such as 0xC2 would be negative and match none
    // of the constants. `i` must lie inside `s`, as the first byte is read unchecked.
    const auto at = [&](std::size_t k) { return static_cast<u8>(s[k]); };
    if (is_ascii_white(at(i))) return 1;
    if (i + 1 < s.size() && is_two_byte_white(at(i), at(i + 1))) return 2;
    if (i + 2 < s.size() && is_three_byte_white(at(i), at(i + 1), at(i + 2))) return 3;
    return 0;
}

// Bytes of the white-space character that ends right before `end`, 0 when none.
std::size_t white_before(std::string_view s, std::size_t end) {
    const auto at = [&](std::size_t k) { return static_cast<u8>(s[k]); };
    // Each length is checked before its bytes are read, so `end` may be 0 and a sequence cut off
    // at the start of the text is no match.
    if (end >= 1 && is_ascii_white(at(end - 1))) return 1;
    if (end >= 2 && is_two_byte_white(at(end - 2), at(end - 1))) return 2;
    if (end >= 3 && is_three_byte_white(at(end - 3), at(end - 2), at(end - 1))) return 3;
    return 0;
}

std::string_view trim_start(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t n = white_at(s, i);
        if (n == 0) break;
        i += n;
    }
    return s.substr(i);
}

// `[ Move : x ] # note` gives the name "Move". Text other than a "#" comment after the first "]",
// a missing "]" or an empty name makes it an ordinary line, which parse_ini then keeps in the
// current section. The whole line is stored too, so the header can be written back as it was.
std::optional<IniSection> parse_header(const std::string& line) {
    const std::string_view t = trim_white_space(line);
    if (!t.starts_with('[')) return std::nullopt;
    const std::string_view rest = t.substr(1);
    const std::size_t close = rest.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view after = trim_white_space(rest.substr(close + 1));
    if (!after.empty() && after.front() != '#') return std::nullopt;
    const std::string_view inner = rest.substr(0, close);
    const std::string_view name = trim_white_space(inner.substr(0, inner.find(':')));
    if (name.empty()) return std::nullopt;
    return IniSection{std::string(name), {}, line};
}

}  // namespace

std::string_view trim_white_space_end(std::string_view text) {
    std::size_t end = text.size();
    while (end > 0) {
        const std::size_t n = white_before(text, end);
        if (n == 0) break;
        end -= n;
    }
    return text.substr(0, end);
}

std::string_view trim_white_space(std::string_view text) { return trim_white_space_end(trim_start(text)); }

std::vector<std::string_view> split_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t i = 0;
    std::size_t start = 0;
    while (i < text.size()) {
        const std::size_t n = white_at(text, i);
        if (n == 0) {
            ++i;
            continue;
        }
        // `start` is where the current piece began. With two blanks in a row, or one at the very
        // start, `i` equals `start` and no empty piece is added.
        if (i > start) pieces.push_back(text.substr(start, i - start));
        i += n;
        start = i;
    }
    if (text.size() > start) pieces.push_back(text.substr(start));
    return pieces;
}

// "a\r\n\nb" gives "a", "" and "b", while "a\n" gives only "a". The line ends are gone afterwards,
// so a caller that joins the lines again must choose them itself.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        if (lf == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        std::size_t end = lf;
        // The check against `start` keeps an empty line from looking at the byte before it, which
        // at the start of the text would be out of range.
        if (end > start && text[end - 1] == '\r') --end;
        lines.emplace_back(text.substr(start, end - start));
        start = lf + 1;
    }
    return lines;
}

IniDocument parse_ini(std::string_view text) {
    IniDocument doc;
    // The preamble must exist before the loop: lines ahead of the first header go into
    // sections.back().
    doc.sections.emplace_back();
    for (std::string& line : split_lines(text)) {
        if (auto header = parse_header(line)) {
            doc.sections.push_back(std::move(*header));
        } else {
            doc.sections.back().lines.push_back(std::move(line));
        }
    }
    return doc;
}

// A repeated section loses its later header lines and keeps the first. Nothing is ever joined to a
// parsed preamble, because parse_header refuses empty names.
IniDocument join_sections(const IniDocument& document) {
    IniDocument joined;
    for (const IniSection& section : document.sections) {
        // The pointer is used before joined.sections can grow again; a push_back may move the
        // elements and leave it dangling.
        IniSection* first = nullptr;
        for (IniSection& seen : joined.sections) {
            if (seen.name == section.name) {
                first = &seen;
                break;
            }
        }
        if (first == nullptr) {
            joined.sections.push_back(section);
        } else {
            first->lines.insert(first->lines.end(), section.lines.begin(), section.lines.end());
        }
    }
    return joined;
}

// `Jump =  a   b # c` gives the key "Jump" and the value "a b". `Jump =` is a binding as well,
// with an empty value. A ";" makes a comment only at the start of the line; inside a value it is
// kept.
std::optional<IniBinding> parse_binding(std::string_view line) {
    const std::string_view t = trim_white_space(line);
    if (t.empty() || t.front() == '#' || t.front() == ';') return std::nullopt;
    const std::size_t eq = t.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    IniBinding binding;
    binding.key = std::string(trim_white_space(t.substr(0, eq)));
    std::string_view rest = t.substr(eq + 1);
    rest = rest.substr(0, rest.find('#'));
    for (const std::string_view piece : split_white_space(rest)) {
        if (!binding.value.empty()) binding.value += ' ';
        binding.value += piece;
    }
    return binding;
}

std::vector<IniBinding> collect_bindings(std::span<const std::string> lines) {
    std::vector<IniBinding> bindings;
    for (const std::string& line : lines) {
        if (auto binding = parse_binding(line)) bindings.push_back(std::move(*binding));
    }
    return bindings;
}

bool has_bindings(std::span<const std::string> lines) {
    for (const std::string& line : lines) {
        if (parse_binding(line)) return true;
    }
    return false;
}

// A new entry starts at zero, so a binding written twice counts 2. The order of the lines has no
// influence: sections holding the same bindings in another order give equal maps.
BindingCounts count_bindings(std::span<const IniBinding> bindings) {
    BindingCounts counts;
    for (const IniBinding& b : bindings) ++counts[{b.key, b.value}];
    return counts;
}

BindingCounts count_section_bindings(std::span<const std::string> lines) {
    return count_bindings(collect_bindings(lines));
}

// The result points into `document` and is valid only while its sections stay unchanged; null when
// no name matches.
const IniSection* find_section(const IniDocument& document, std::string_view name) {
    for (const IniSection& section : document.sections) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

std::optional<std::string> find_key_line(std::span<const std::string> lines, std::string_view key) {
    const std::uint64_t index = find_key_index(lines, key);
    if (index == NO_KEY_INDEX) return std::nullopt;
    // Returns the raw line, with its spacing and comment, rather than the parsed binding.
    return lines[index];
}

std::uint64_t find_key_index(std::span<const std::string> lines, std::string_view key) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto binding = parse_binding(lines[i]);
        if (binding && binding->key == key) return i;
    }
    return NO_KEY_INDEX;
}

}  // namespace mx::installer
