// Game prompt tokens, as any bytes, through the key caps' parsers and the
// resolution over a bindings file that the input carries too: the first
// byte sets the hints, the text up to the first line feed is the token, the
// rest is marlinox.ini. Besides not crashing, every answer must be one of the
// library's pictures and the token log and cache must keep their bounds.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/panic.h"
#include "base/text.h"
#include "controls/config/grammar.h"
#include "runtime/keycaps/lookup.h"
#include "runtime/keycaps/tokens.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mx::keycaps;
    if (size < 1 || size > 64 * 1024) return 0;
    const std::uint8_t flags = data[0];
    mx::String text = mx::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    const std::string_view all = text.view();
    const std::size_t cut = all.find('\n');
    const std::string_view token = all.substr(0, cut);
    const std::string_view ini = cut == std::string_view::npos ? std::string_view{} : all.substr(cut + 1);

    KeycapState state;
    state.config = mx::config::parse_config(ini).config;
    state.key_caps = make_key_caps();
    state.state_name = (flags & 0x10) != 0 ? STATE_MENU : STATE_FOOT;

    mx::controls::PromptHints hints;
    hints.scroll_prompt.store(flags & 1);
    hints.menu_hints.store((flags & 2) != 0 ? (0x57u << 2) | mx::controls::MENU_HINT_TABS : (flags & 4) != 0 ? 1u : 0u);
    if ((flags & 8) != 0 && !state.config.sections.empty())
        hints.layer_hashes[0].store(mx::controls::layer_name_hash(state.config.sections[0].name.view()));

    (void)special_token_icon(token, hints);
    (void)is_fishing_reel_hint(token);
    std::optional<mx::String> name = parse_prompt_token(token);
    for (int round = 0; round < 2; ++round) {
        const TokenResolution r =
            resolve_prompt_token(state, name ? name->view() : token_word(token), token, hints, {200, 100});
        if (r.found)
            MX_ASSERT(r.icon == ICON_PAD_STICK || (r.icon >= 1000 && r.icon < 1000 + KEYCAP_COUNT) ||
                      (r.icon >= 2000 && r.icon <= 2010));
    }
    MX_ASSERT(state.token_log.size() <= TOKEN_LOG_LIMIT);
    MX_ASSERT(state.token_cache.size() <= TOKEN_CACHE_LIMIT);
    return 0;
}
