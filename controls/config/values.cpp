/*
 * Small text readers shared by the configuration parsers. Splitting returns views into the
 * caller's text, valid only as long as that text, while names and lists are built as new objects.
 * Unreadable values come back as an empty optional, which the functions that take a key turn into
 * an error naming it.
 */
#include "controls/config/values.h"

#include <limits>

#include "base/format.h"
#include "base/numbers.h"
#include "base/text.h"
#include "controls/config/actions.h"

namespace mx::config {

// NaN is the only value unequal to itself. The test needs IEEE comparisons and would not hold
// under fast-math options.
bool is_finite(float x) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    return x == x && x != INF && x != -INF;
}

// Slicing by pointer rather than substr, whose range check would pull the
// library's exception path into the DLL.
std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix) {
    // Text equal to the prefix gives an empty view, not nullopt, so callers must check the
    // remainder themselves.
    if (!text.starts_with(prefix)) return std::nullopt;
    return std::string_view(text.data() + prefix.size(), text.size() - prefix.size());
}

std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text,
                                                                        std::string_view separator) {
    // Only the first separator counts: a*b*c split at the star gives a and b*c.
    std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::nullopt;
    std::size_t rest = at + separator.size();
    return std::pair{std::string_view(text.data(), at), std::string_view(text.data() + rest, text.size() - rest)};
}

std::optional<float> read_number_in(std::string_view text, float lo, float hi) {
    std::optional<float> v = parse_f32(text);
    // Both bounds are allowed values. NaN compares false with either bound, so only is_finite
    // stops it.
    if (!v || !is_finite(*v) || *v < lo || *v > hi) return std::nullopt;
    return v;
}

// Stricter than the two readers below: 1 and true are refused here.
std::optional<bool> read_strict_on_off(std::string_view text) {
    String word = to_ascii_lower(text);
    if (word.view() == "on") return true;
    if (word.view() == "off") return false;
    return std::nullopt;
}

std::optional<bool> read_switch_word(std::string_view text) {
    String word = to_ascii_lower(text);
    if (word.view() == "1" || word.view() == "on" || word.view() == "yes" || word.view() == "true") return true;
    if (word.view() == "0" || word.view() == "off" || word.view() == "no" || word.view() == "false") return false;
    return std::nullopt;
}

// Takes the words of read_switch_word except yes and no.
std::optional<bool> read_on_off_digits(std::string_view text) {
    String word = to_ascii_lower(text);
    if (word.view() == "1" || word.view() == "on" || word.view() == "true") return true;
    if (word.view() == "0" || word.view() == "off" || word.view() == "false") return false;
    return std::nullopt;
}

String read_action_name(std::string_view text) { return to_upper(strip_input_prefix(text)); }

// ASCII case mapping is byte for byte, so the input size is exactly the number of characters the
// callback writes.
Name ascii_upper_name(std::string_view text) {
    return Name::filled(text.size(), [&](char* out) {
        for (char c : text) *out++ = to_ascii_upper(c);
    });
}

Name ascii_lower_name(std::string_view text) {
    return Name::filled(text.size(), [&](char* out) {
        for (char c : text) *out++ = to_ascii_lower(c);
    });
}

// For ASCII, which every game action name is, ASCII upper case is the
// Unicode one and much cheaper.
Name make_action_name(std::string_view text) {
    // Where char is signed, such a byte is negative and would never reach 0x80 without the cast.
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return Name(read_action_name(text));
    return ascii_upper_name(strip_input_prefix(text));
}

Result<float> parse_mouse_number(std::string_view key, std::string_view value) {
    constexpr float LO = 0.05f;
    constexpr float HI = 10.0f;
    std::optional<float> v = read_number_in(value, LO, HI);
    if (!v) return Error(format("{}: expected a number {}-{}", key, LO, HI));
    return *v;
}

Result<bool> parse_true_false(std::string_view key, std::string_view value) {
    std::optional<bool> on = read_switch_word(value);
    if (!on) return Error(format("{}: expected true or false", key));
    return *on;
}

// Moves the caller's view past the word it returns, so repeated calls walk the text.
std::optional<std::string_view> take_next_word(std::string_view& rest) {
    Words words(rest);
    std::optional<std::string_view> word = words.next();
    rest = words.rest();
    return word;
}

// The first pass uses up its reader just to size the list, so a second reader fills it. Order and
// duplicates are kept.
Vec<Name> collect_list_items(std::string_view value) {
    Vec<Name> items;
    Words count(value, ",");
    std::size_t n = 0;
    while (count.next()) ++n;
    items.reserve(n);
    Words words(value, ",");
    while (std::optional<std::string_view> word = words.next()) items.push_back(make_action_name(*word));
    return items;
}

// The view is taken by value, so using it up leaves the caller's own unchanged.
std::size_t count_words(std::string_view text) {
    std::size_t n = 0;
    while (take_next_word(text)) ++n;
    return n;
}

}  // namespace mx::config
