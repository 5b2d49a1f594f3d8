#pragma once
// Binding target words (`JUMP`, `MOVE_UD*-1`, `tap(350-470):key:F19`,
// `toggle:layer:radio`, `@LS_UP`, ...) turned into `BindingTarget` records.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "base/vec.h"
#include "controls/config/model.h"

namespace mx::config {

// Parses one non-empty word and appends its targets to `out` (a group
// reference appends the group's members). On a bad word nothing is appended
// and the error text says why (without `describe` the error has no text:
// a caller that only counts bad words makes none). `groups` are the groups
// known at this point.
Result<void> parse_targets(std::string_view word, std::span<const BindingGroup> groups, Vec<BindingTarget>& out,
                           bool describe = true);

// The text split at the first "):", the two characters dropped.
std::optional<std::pair<std::string_view, std::string_view>> split_window_prefix(std::string_view text);

struct PressWindow {
    std::uint32_t from_ms = 0;
    std::uint32_t to_ms = 0;
};

// Reads the "a-b" of `tap(a-b):` / `short(a-b):`; `word` is the whole target
// word and `prefix_word` "tap" or "short", both for the message.
Result<PressWindow> parse_press_window(std::string_view word, std::string_view window_text,
                                       std::string_view prefix_word, bool describe = true);

}  // namespace mx::config
