#pragma once
// The game names the inputs of its prompts by tokens: "INPUTHC_0x" and an
// action's hash in hexadecimal, or "INPUT_" and its name, led by any number
// of '~' and followed by more text. Resolving one finds the action, the key
// that marlinox.ini binds to it in the current key-cap state, and that key's
// key cap, with a few cases where the right picture is another one.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/string.h"
#include "controls/config/actions.h"
#include "controls/exchange/prompt_hints.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {

// Icon ids of the library's special pictures that resolution answers.
inline constexpr std::uint32_t ICON_SCROLL = 2000;           // the mouse wheel
inline constexpr std::uint32_t ICON_RIGHT_BUTTON_WHEEL = 2001;  // the wheel with the right button held
inline constexpr std::uint32_t ICON_AMOUNT_KEYS = 2003;       // replaced by the amount keys later
inline constexpr std::uint32_t ICON_BOTH_BUTTONS = 2004;
inline constexpr std::uint32_t ICON_WHEEL_GROUP = 2009;
inline constexpr std::uint32_t ICON_PAD_STICK = 26;  // the game's own glyph for the pool cue's axes

// The text without its leading '~' (a view into it).
std::string_view strip_tildes(std::string_view text);

// The first word: after the leading '~', up to the first ',', '|' or '~'.
std::string_view token_word(std::string_view text);

// The action (without INPUT_) that the token's first word names, or none.
std::optional<String> parse_prompt_token(std::string_view text);

// The same name without a copy where the token holds it: a view into the
// token for an INPUT_ name (keep the token alive), the table's name for a
// hash. The redirects take this road, so a prompt served from the cache
// allocates nothing.
class TokenName {
public:
    explicit TokenName(std::string_view in_token) : in_token_(in_token) {}
    explicit TokenName(String owned) : owned_(std::move(owned)) {}
    // Never empty: an INPUT_ name has a rest, and the table names no action "".
    std::string_view view() const { return owned_.empty() ? in_token_ : owned_.view(); }

private:
    std::string_view in_token_;
    String owned_;
};
std::optional<TokenName> name_of_token(std::string_view text);
// The name of the action holding the hash, the same way.
std::optional<TokenName> name_of_hash(config::ActionHash hash);

// The icon of a token whose first word is one of the two special group
// tokens (any ASCII case); none otherwise.
std::optional<std::uint32_t> special_token_icon(std::string_view text, const controls::PromptHints& hints = controls::PROMPT_HINTS);

// The per-frame tick and the tick at which the game last read the action
// record the controls watch for the pool minigame (0 = never).
struct PoolTicks {
    std::uint32_t tick = 0;
    std::uint32_t pool_read_tick = 0;
};
// Both as the frame thread last stored them.
PoolTicks pool_ticks_now();

// The icon for the prompt token `token` naming the action `name` (without
// INPUT_). The caller holds keycap_state_lock and has reloaded the settings;
// the hints and ticks are read as they are, without a lock.
TokenResolution resolve_prompt_token(KeycapState& state, std::string_view name, std::string_view token,
                                     const controls::PromptHints& hints, PoolTicks ticks);

}  // namespace mx::keycaps
