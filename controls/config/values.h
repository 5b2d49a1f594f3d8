#pragma once
// The small value readers of marlinox.ini that the binding targets, the
// [options] and the [mouse] lines share. Each reader takes the value text as
// it stands (already trimmed by the line reader) and gives the value or none;
// the callers word their own messages. Plain numbers come from base/numbers.h.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/config/name.h"

namespace mx::config {

bool is_finite(float x);

// The text after `prefix` when it begins with it (compared exactly).
std::optional<std::string_view> after_prefix(std::string_view text, std::string_view prefix);
// The text before and after the first `separator` (which is dropped).
std::optional<std::pair<std::string_view, std::string_view>> split_once(std::string_view text,
                                                                        std::string_view separator);

// A finite float within lo..hi, bounds included.
std::optional<float> read_number_in(std::string_view text, float lo, float hi);

// The three word sets for a flag, compared after ASCII lower-casing:
// strict "on"/"off"; switch words 1/on/yes/true and 0/off/no/false;
// on/off digits 1/on/true and 0/off/false.
std::optional<bool> read_strict_on_off(std::string_view text);
std::optional<bool> read_switch_word(std::string_view text);
std::optional<bool> read_on_off_digits(std::string_view text);

// An action name as the options store it: every leading "INPUT_" removed,
// then upper-cased. No further check.
String read_action_name(std::string_view text);
// The same as a model name, made without a text in between for ASCII.
Name make_action_name(std::string_view text);
// ASCII case changes made straight into a model name.
Name ascii_upper_name(std::string_view text);
Name ascii_lower_name(std::string_view text);

// A finite float from 0.05 to 10, else "{key}: expected a number 0.05-10".
Result<float> parse_mouse_number(std::string_view key, std::string_view value);
// Switch words, else "{key}: expected true or false".
Result<bool> parse_true_false(std::string_view key, std::string_view value);

// The next word of `rest` split at white space only, advancing `rest` past
// it; none when only white space is left.
std::optional<std::string_view> take_next_word(std::string_view& rest);
// The list items of a value split at white space and commas (empty words
// skipped), each read as an action name; in a list of exactly their number.
Vec<Name> collect_list_items(std::string_view value);
// How many words `take_next_word` finds in the text.
std::size_t count_words(std::string_view text);

}  // namespace mx::config
