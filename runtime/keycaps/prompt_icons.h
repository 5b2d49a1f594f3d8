#pragma once
// The game's prompt paths ask four functions which button pictures to show:
// the token resolver, the icon source, the prompt builder and a button list's
// icon. The redirects let the stock function run and then (or around it) put
// the key caps of the user's bindings into the game's icon list; with
// controller prompts they only swap pad pictures for the library's pad sets.
// Each takes only the integers its shim hands over; the game's list is read
// through the guarded read and written back in place.

#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/string.h"

namespace mx::keycaps {

// The game's icon list, written in place.
struct GameIconList {
    std::uint32_t icons[6];
    std::uint32_t count;
    std::uint32_t tag;  // 5 once the runtime wrote icons into it
};
inline constexpr std::uint32_t ICON_LIST_TAG = 5;

inline constexpr std::uint32_t ICON_WHEEL_LAYER_W = 2002;
inline constexpr std::uint32_t ICON_WHEEL_LAYER_Z = 2010;
inline constexpr std::uint32_t XBOX_GLYPH_BASE = 3000;
inline constexpr std::uint32_t PLAYSTATION_GLYPH_BASE = 4000;

inline constexpr std::uint32_t PROMPT_LOG_LIMIT = 200;
inline constexpr std::uint32_t BUTTON_LOG_LIMIT = 60;
extern constinit std::atomic<std::uint32_t> prompt_log_count;
extern constinit std::atomic<std::uint32_t> button_log_count;

// The library's pad glyph for a game icon type with controller prompts on.
std::uint32_t pad_glyph_icon(std::uint32_t type, bool playstation);
// pad_glyph_icon when the library holds the pad sets, else the icon itself.
std::uint32_t controller_icon(std::uint32_t type);

// "[12, 12]".
String icon_list_text(std::span<const std::uint32_t> icons);

// The token resolver, after its stock call: the result to return.
bool rewrite_token_icons(std::uint64_t token, std::uint64_t list, bool result);
// The icon source, after its stock call: the icon count to return.
std::int32_t rewrite_icon_source(std::uint64_t token, std::uint64_t list, std::int32_t n);

// The prompt builder: `before` rewrites the list and keeps the game's icons
// in `saved`; `after` puts them back. `before` answers whether it did.
struct SavedIcons {
    std::uint32_t icons[6];
    std::uint32_t count;
};
bool rewrite_prompt_icons_before(std::uint64_t list, SavedIcons& saved);
void rewrite_prompt_icons_after(std::uint64_t list, const SavedIcons& saved);

// A button list's icon, after its stock call.
std::int32_t rewrite_button_icons(std::uint32_t input, std::int32_t icon);

// A game text of at most 96 bytes, held without an allocation when it is
// valid UTF-8 (the game's tokens are), else with the bad bytes replaced.
class TokenText {
public:
    static constexpr std::size_t LIMIT = 96;
    explicit TokenText(std::string_view raw);
    std::string_view view() const { return lossy_.empty() ? std::string_view(raw_, size_) : lossy_.view(); }

private:
    char raw_[LIMIT];
    std::size_t size_ = 0;
    String lossy_;
};

// Reads a NUL-terminated game text, up to the first NUL or 96 bytes; none
// when a page it runs into cannot be read.
std::optional<TokenText> read_token_text(std::uint64_t address);

}  // namespace mx::keycaps
