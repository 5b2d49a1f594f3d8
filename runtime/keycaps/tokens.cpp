/*
 * Decides which icon a prompt token such as "~INPUT_JUMP~" shows. The text helpers cut the token
 * down to an action name, and resolve_prompt_token takes that name with the raw token through
 * eight steps, where the first that applies gives the answer. Steps 1 to 7 depend on live hints,
 * ticks or the whole token and bypass the cache; step 8 looks up the bound key and caches it by
 * name and key-cap state. Resolving writes to the state's cache and token log, so a published
 * state needs keycap_state_lock held throughout.
 */
#include "runtime/keycaps/tokens.h"

#include <algorithm>

#include "base/text.h"
#include "controls/engine/load_config.h"
#include "controls/config/actions.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/seen_markers.h"
#include "host/process/log.h"
#include "runtime/keycaps/action_names.h"
#include "runtime/keycaps/log_once.h"
#include "runtime/keycaps/lookup.h"

namespace mx::keycaps {

using config::BindingTarget;
using config::ConfigSection;
using config::KeyBinding;
using config::TargetKind;

namespace {

// Step 6 compares a sorted list against these two, so Mouse1 has to stay the smaller code.
constexpr KeyCode KEY_MOUSE1 = 0x01;
constexpr KeyCode KEY_MOUSE2 = 0x02;
constexpr KeyCode KEY_E = 0x45;
// Within this many ticks of the game's last read of the pool's record, the
// player is at the pool table.
constexpr std::uint32_t POOL_RECENT_TICKS = 121;

bool is_wheel(KeyCode key) { return key == config::KEY_WHEEL_UP || key == config::KEY_WHEEL_DOWN; }

// The cut of a group token: after the leading '~', up to the first '|' or
// '~' (commas kept).
std::string_view group_word(std::string_view text) {
    // "~INPUT_A,INPUT_B~" gives "INPUT_A,INPUT_B" here, where token_word gives "INPUT_A". Without
    // a closing mark the whole rest is the word.
    const std::string_view rest = strip_tildes(text);
    return rest.substr(0, rest.find_first_of("|~"));
}

// A hash part: one optional '+', then hexadecimal digits that fit 32 bits.
std::optional<std::uint32_t> parse_hash(std::string_view digits) {
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    // Catches a lone "+" as well as an empty text.
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        value = value * 16 + d;
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // Leading zeros are harmless: "0000000001" is 1, while "1FFFFFFFF" is refused at its ninth
        // digit.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

// The current state's own binding wins; the other states are searched only when it has none.
KeyAnswer state_or_any_key(const KeycapState& state, std::string_view action) {
    if (KeyAnswer a = find_state_key(state, state.state_name, action); a.found) return a;
    return find_any_state_key(state, action);
}

// The sections whose name hash is one of the published layer hashes, in
// the order of the sections (not of the chain).
Vec<std::string_view> layer_list(const KeycapState& state, const controls::PromptHints& hints) {
    std::uint32_t hashes[controls::LAYER_HASH_COUNT];
    bool any = false;
    for (unsigned i = 0; i < controls::LAYER_HASH_COUNT; ++i) {
        // Each hash is copied once, so every section is compared with the same values even if the
        // hints change meanwhile. A 0 is an empty place.
        hashes[i] = hints.layer_hashes[i].load(std::memory_order_relaxed);
        any = any || hashes[i] != 0;
    }
    Vec<std::string_view> names;
    // Without a layer, the usual case is done before any section name is hashed.
    if (!any) return names;
    for (const ConfigSection& section : state.config.sections) {
        const std::uint32_t h = controls::layer_name_hash(section.name.view());
        for (std::uint32_t wanted : hashes) {
            if (wanted != 0 && wanted == h) {
                // The views point into the config's own section names and are good only while that
                // config stays in place. The break keeps a hash published twice from listing its
                // section twice.
                names.push_back(section.name.view());
                break;
            }
        }
    }
    return names;
}

// Step a of the layers: the first held (not toggled) layer target whose
// section binds the action decides; its key on Mouse2 with the action on
// the wheel shows the right-button wheel.
bool right_button_wheel(const KeycapState& state, std::span<const std::string_view> layers, std::string_view looked_for) {
    // The answer is about the key that holds the layer, not only the action's key. If Mouse2 holds
    // a layer that binds the action to the wheel, the result is true.
    const config::SectionList& sections = state.config.sections;
    for (std::string_view layer : layers) {
        const ConfigSection* section = nullptr;
        for (const ConfigSection& s : sections)
            if (s.name.view() == layer) {
                section = &s;
                break;
            }
        if (section == nullptr) continue;
        for (const KeyBinding& binding : section->bindings) {
            for (const BindingTarget& t : binding.targets) {
                if (t.kind != TargetKind::Layer || t.toggle) continue;
                const std::string_view own[] = {t.layer_name.view()};
                const KeyAnswer in_layer = find_key_in_sections(sections, own, looked_for);
                if (!in_layer.found) continue;
                // This returns even when false: if the first deciding binding is on E, a later one
                // on Mouse2 for the same layer is not considered.
                return binding.key == KEY_MOUSE2 && is_wheel(in_layer.key);
            }
        }
    }
    return false;
}

// E stands in when the config has no native binding of that name.
KeyCode next_tab_key(const Config& config) {
    const config::NativeBinding* b = config::find_native_binding(config.native_bindings, "GAME_MENU_TAB_RIGHT");
    return b != nullptr ? b->key : KEY_E;
}

}  // namespace

// Only leading tildes go; a text of nothing but tildes becomes empty.
std::string_view strip_tildes(std::string_view text) {
    const std::size_t first = text.find_first_not_of('~');
    return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}

std::string_view token_word(std::string_view text) {
    const std::string_view rest = strip_tildes(text);
    return rest.substr(0, rest.find_first_of(",|~"));
}

// "INPUT_JUMP" gives "JUMP", and "INPUTHC_0x1F" gives the name behind hash 31. A bare "INPUT_", a
// malformed hash and other words give none. The prefixes are matched with case.
std::optional<TokenName> name_of_token(std::string_view text) {
    const std::string_view word = token_word(text);
    if (word.size() >= 10 && word.starts_with("INPUTHC_0x")) {
        std::optional<std::uint32_t> hash = parse_hash(word.substr(10));
        if (!hash) return std::nullopt;
        return name_of_hash(*hash);
    }
    if (word.size() >= 6 && word.starts_with("INPUT_")) {
        if (word.size() == 6) return std::nullopt;
        return std::optional<TokenName>(std::in_place, word.substr(6));
    }
    return std::nullopt;
}

// Only names that were found are remembered, so an unknown hash goes through the full lookup each
// time.
std::optional<TokenName> name_of_hash(config::ActionHash hash) {
    if (const std::optional<std::string_view> known = remembered_action_name(hash))
        return std::optional<TokenName>(std::in_place, *known);
    std::optional<String> name = config::lookup_action_name_by_hash(hash);
    if (!name) return std::nullopt;
    // Must precede the move below, which takes the text out of `name`.
    remember_action_name(hash, name->view());
    return std::optional<TokenName>(std::in_place, std::move(*name));
}

// Gives the caller a String of its own, for use beyond the token's text.
std::optional<String> parse_prompt_token(std::string_view text) {
    std::optional<TokenName> name = name_of_token(text);
    if (!name) return std::nullopt;
    return String(name->view());
}

PoolTicks pool_ticks_now() {
    return {controls::FRAME_DRIVER.tick.load(std::memory_order_relaxed), controls::pool_read_tick()};
}

// 18 characters are the ten of "INPUTHC_0x" plus eight digits, which rules out most tokens
// cheaply. Case is ignored because the digits may come in either. None means the token has no
// special icon and should be resolved by name.
std::optional<std::uint32_t> special_token_icon(std::string_view text, const controls::PromptHints& hints) {
    const std::string_view word = token_word(text);
    if (word.size() != 18) return std::nullopt;
    if (eq_ignore_ascii_case(word, "INPUTHC_0x11e33690"))
        return hints.scroll_prompt.load(std::memory_order_relaxed) != 0 ? ICON_SCROLL : ICON_WHEEL_GROUP;
    if (eq_ignore_ascii_case(word, "INPUTHC_0x7f725989")) return ICON_AMOUNT_KEYS;
    return std::nullopt;
}

TokenResolution resolve_prompt_token(KeycapState& state, std::string_view name, std::string_view token,
                                     const controls::PromptHints& hints, PoolTicks ticks) {
    // 1. The fishing reel's pair of unnamed actions is the wheel.
    if (is_fishing_reel_hint(token)) {
        log_keycap_once("fishing reel hint",
                        [&] { log_line("keycaps: fishing reel {} -> scroll icon {}", token, ICON_SCROLL); });
        return {true, ICON_SCROLL};
    }

    // 2. The pool cue's two unnamed axes keep a pad glyph.
    if (name == "ID_2FE" || name == "ID_2FF") return {true, ICON_PAD_STICK};

    // 3. The pool's power prompt.
    const bool pool_recent = state.state_name == STATE_FOOT && ticks.pool_read_tick != 0 &&
                             static_cast<std::uint32_t>(ticks.tick - ticks.pool_read_tick) < POOL_RECENT_TICKS;
    // The difference is taken in 32 bits, so a read at 0xFFFFFFFB is 10 ticks old at tick 5. An
    // age of 120 is still recent, 121 is not, and a read tick of 0 counts as no read.
    if (name == "ID_300" || (pool_recent && name == "MOVE_DOWN_ONLY")) {
        const KeyAnswer key = state_or_any_key(state, "MINIGAME_POOL_SET_POWER");
        // A missing power key ends the search as not found; the name's ordinary binding is not
        // tried.
        if (!key.found) return {};
        const String dedup = format("pool {}", name);
        log_keycap_once(dedup.view(), [&] {
            log_line("keycaps: pool prompt {} ({}) -> {}", token, name, config::format_key_name(key.key).view());
        });
        return keycap_of(state, key.key);
    }

    // 4. The car's accelerate follows the key the controls drive it with.
    const std::uint32_t menu_hints = hints.menu_hints.load(std::memory_order_relaxed);
    // Test and key come from the same load, so they cannot disagree. The bits above the shift are
    // the key code, and 0 there leaves the name to the later steps.
    if ((name == "VEH_ACCELERATE" || name == "VEH_CAR_ACCELERATE") && (menu_hints >> controls::MENU_HINT_ACCELERATE_SHIFT) != 0)
        return keycap_of(state, static_cast<KeyCode>((menu_hints >> controls::MENU_HINT_ACCELERATE_SHIFT) & 0xFFFF));

    // 5. Layers in front of the chain.
    const Vec<std::string_view> layers = layer_list(state, hints);
    if (!layers.empty()) {
        // The substitute name serves only the right-button test; the search after it uses the name
        // as given.
        const std::string_view looked_for = name == "GAME_MENU_RIGHT_AXIS_Y" ? "HUD_QUICK_SELECT_RIGHT_AXIS_Y" : name;
        if (right_button_wheel(state, layers, looked_for)) return {true, ICON_RIGHT_BUTTON_WHEEL};
        const KeyAnswer key = find_key_in_sections(state.config.sections, layers, name);
        // Either wheel direction shows the one scroll icon here. A layer key without a key cap
        // returns not found instead of falling through to the state's binding.
        if (key.found) return is_wheel(key.key) ? TokenResolution{true, ICON_SCROLL} : keycap_of(state, key.key);
    }

    // 6. A group token on both mouse buttons.
    const std::string_view group = group_word(token);
    if (group.find(',') != std::string_view::npos) {
        Vec<KeyCode> keys;
        // Each pass handles the piece before the next comma, and the last pass takes the
        // remainder. Empty pieces, unnamed ones and actions without a key add nothing.
        for (std::string_view rest = group;;) {
            const std::size_t comma = rest.find(',');
            if (std::optional<String> piece = parse_prompt_token(rest.substr(0, comma)))
                if (KeyAnswer key = state_or_any_key(state, piece->view()); key.found) keys.push_back(key.key);
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
        if (keys.size() >= 2) {
            // std::unique drops only neighbouring repeats, hence the sort: Mouse2, Mouse1, Mouse2
            // becomes Mouse1, Mouse2 with a distinct count of 2. A third different key fails the
            // test, and the steps below then go by `name` alone.
            std::sort(keys.begin(), keys.end());
            const std::size_t distinct = static_cast<std::size_t>(std::unique(keys.begin(), keys.end()) - keys.begin());
            if (distinct == 2 && keys[0] == KEY_MOUSE1 && keys[1] == KEY_MOUSE2) {
                // This governs the log line only; the icon is the same either way.
                if (remember_token(state, token))
                    log_line("keycaps: token {} in {} -> both mouse buttons, icon {}", token, state.state_name,
                             ICON_BOTH_BUTTONS);
                return {true, ICON_BOTH_BUTTONS};
            }
        }
    }

    // 7. Menu tabs, while the game's tabs are live.
    if ((menu_hints & controls::MENU_HINT_TABS) != 0) {
        if (name == "FRONTEND_LB" || name == "GAME_MENU_TAB_LEFT" || name == "GAME_MENU_TAB_LEFT_ALT")
            // The key whose [menu] binding aliases F13, as the controls find it.
            return keycap_of(state, controls::compute_menu_tab_key(state.config, controls::collect_used_keys(state.config)));
        if (name == "FRONTEND_RB" || name == "GAME_MENU_TAB_RIGHT" || name == "GAME_MENU_TAB_RIGHT_ALT")
            return keycap_of(state, next_tab_key(state.config));
    }

    // 8. The bound key, from the cache after the first time.
    if (const TokenResolution* hit = state.token_cache.find_by(TokenCacheProbe{name, state.state_name})) return *hit;
    const KeyAnswer key = state_or_any_key(state, name);
    const TokenResolution result = key.found ? keycap_of(state, key.key) : TokenResolution{};
    // Emptied whole rather than trimmed, and before the insert, so the new entry survives and the
    // size stays within 2001.
    if (state.token_cache.size() >= TOKEN_CACHE_LIMIT) clear_token_cache(state);
    // Not-found results are stored too, which spares an unbound action the search on every prompt.
    // The state name is kept as a view, which works because it points at a constant.
    state.token_cache.insert_or_assign(TokenCacheKey{String(name), state.state_name}, result);
    if (remember_token(state, token)) {
        const String key_text = key.found ? config::format_key_name(key.key) : String("-");
        // Keeps "no icon" apart from an icon number in the log: a bound key without a key cap
        // shows its key name but no icon.
        const std::optional<std::uint32_t> icon = result.found ? std::optional<std::uint32_t>(result.icon) : std::nullopt;
        log_line("keycaps: token {} ({}) in {} -> key {}, icon {:?}", token, name, state.state_name, key_text.view(),
                 icon);
    }
    return result;
}

}  // namespace mx::keycaps
