/*
 * Checks the path from a prompt token to an icon number: a parser takes the action name from the
 * token's first word, and the resolver weighs that name and the raw token against the
 * configuration, the live hints and the pool ticks. Hints are atomics shared by the cases of a
 * test, so each case stores its own before resolving. The configuration and state name, the token
 * cache and the record of logged tokens live in KeycapState, which is why most cases build a fresh
 * one. Some tests also compare the log, since repeated prompts must not repeat their lines.
 */
#include <optional>
#include <string>

#include "base/format.h"
#include "runtime/keycaps/tokens.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps {
namespace {

using testing::state_from;

// Leading tildes are skipped and the word ends at a comma, bar or tilde, so
// "~~INPUT_JUMP,INPUT_SPRINT" yields JUMP. INPUTHC_0x takes a hexadecimal hash that must belong to
// a known action: one plus sign and leading zeros are accepted, while a minus sign, a second plus,
// a non-hex digit or a value above 32 bits gives nothing. Both prefixes and the x are
// case-sensitive; the hex digits are not.
TEST(KeycapTokenParsers, read_the_first_word_of_a_token) {
    struct Case {
        std::string_view token;
        std::optional<std::string_view> action;
    } cases[] = {
        {"INPUT_JUMP", "JUMP"},
        {"~~INPUT_JUMP,INPUT_SPRINT", "JUMP"},
        {"INPUT_JUMP|more", "JUMP"},
        {"~INPUT_JUMP~rest", "JUMP"},
        {"INPUT_", std::nullopt},
        {"INPUT_|JUMP", std::nullopt},
        {"INPUT", std::nullopt},
        {"input_JUMP", std::nullopt},
        {"", std::nullopt},
        {"~~~", std::nullopt},
        {"INPUTHC_0xd9d0e1c0", "JUMP"},
        {"INPUTHC_0xD9D0E1C0", "JUMP"},
        {"INPUTHC_0x+d9d0e1c0", "JUMP"},
        {"INPUTHC_0x0d9d0e1c0", "JUMP"},  // a leading zero is not significant
        {"INPUTHC_0x1d9d0e1c0", std::nullopt},  // nine significant digits overflow
        {"INPUTHC_0x++d9d0e1c0", std::nullopt},
        {"INPUTHC_0x+", std::nullopt},
        {"INPUTHC_0x-", std::nullopt},
        {"INPUTHC_0x-d9d0e1c0", std::nullopt},
        {"INPUTHC_0x", std::nullopt},
        {"INPUTHC_0xd9d0e1cg", std::nullopt},
        {"inputhc_0xd9d0e1c0", std::nullopt},
        {"INPUTHC_0Xd9d0e1c0", std::nullopt},
        {"INPUTHC_0x4fd4e558", "ID_292"},  // an unnamed action
        {"INPUTHC_0x12345678", std::nullopt},  // no action has this hash
    };
    for (const Case& c : cases) {
        std::optional<String> got = parse_prompt_token(c.token);
        EXPECT_EQ(got.has_value(), c.action.has_value()) << c.token;
        // Both sides are tested because a mismatch in presence has already been reported above,
        // without stopping the loop, and neither optional may be read when empty.
        if (got && c.action) {
            EXPECT_EQ(got->view(), *c.action) << c.token;
        }
    }
}

// A special group is recognised by the hash in its first word, and the scroll prompt flag can
// change its picture: 0x11e33690 gives 2009 with the flag at 0 and 2000 with it at 1. This match
// ignores the case of the prefix, unlike parse_prompt_token. A ninth digit makes it another token,
// so 0x11e336901 gives nothing.
TEST(KeycapTokenParsers, special_group_tokens_and_the_scroll_prompt) {
    controls::PromptHints hints;
    struct Case {
        std::string_view token;
        std::uint8_t scroll_prompt;
        std::optional<std::uint32_t> icon;
    } cases[] = {
        {"INPUTHC_0x11e33690|INPUT_JUMP", 0, 2009},
        {"INPUTHC_0x11e33690|INPUT_JUMP", 1, 2000},
        {"~inputhc_0x11E33690", 0, 2009},
        {"INPUTHC_0x7f725989", 1, 2003},
        {"INPUTHC_0x11e336901", 0, std::nullopt},
        {"INPUT_JUMP", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        hints.scroll_prompt.store(c.scroll_prompt);
        EXPECT_EQ(special_token_icon(c.token, hints), c.icon) << c.token;
    }
    // Only leading tildes go; one further in stays, because it ends a word.
    EXPECT_EQ(strip_tildes("~~a~b"), "a~b");
    EXPECT_EQ(strip_tildes("~~"), "");
}

struct KeycapResolve : testing::KeycapTest {
    controls::PromptHints hints;
    PoolTicks ticks;

    // Resolves as for a real prompt: the parsed action and the raw token go in together, because
    // some answers depend on the whole token. An unparsable token is passed with an empty action
    // name. The parsed String is kept in a local since the resolver gets just a view of it.
    TokenResolution resolve(KeycapState& state, std::string_view token) {
        std::optional<String> name = parse_prompt_token(token);
        return resolve_prompt_token(state, name ? name->view() : std::string_view{}, token, hints, ticks);
    }
};

void expect(TokenResolution got, std::optional<std::uint32_t> icon) {
    EXPECT_EQ(got.found, icon.has_value());
    // The icon is compared only when one is expected; for a token without an icon the found flag
    // alone decides.
    if (icon) {
        EXPECT_EQ(got.icon, *icon);
    }
}

// Either hash of the reel group leads to the wheel icon, although the configuration is empty. The
// second token differs from the first, yet one line is logged, so the notice is not counted per
// token.
TEST_F(KeycapResolve, the_fishing_reel_is_the_wheel_reported_once) {
    KeycapState state = state_from("");
    expect(resolve(state, "INPUTHC_0x4fd4e558,~INPUTHC_0x95f2f193~|x"), 2000);
    expect(resolve(state, "INPUTHC_0x95f2f193"), 2000);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "keycaps: fishing reel INPUTHC_0x4fd4e558,~INPUTHC_0x95f2f193~|x -> scroll icon 2000"}));
}

TEST_F(KeycapResolve, the_pool_cue_axes_keep_the_pad_stick) {
    // K is bound to the first axis, which would normally give 1010. Both axes must still answer
    // 26, so they are decided before the bindings are searched.
    KeycapState state = state_from("[foot]\nK = ID_2FE\n");
    expect(resolve_prompt_token(state, "ID_2FE", "INPUTHC_0xffff02fe", hints, ticks), 26);
    expect(resolve_prompt_token(state, "ID_2FF", "INPUTHC_0xffff02ff", hints, ticks), 26);
}

// Within 120 ticks of the last pool read, the move-down prompt on foot shows the key of the power
// action: P, 1015, instead of S, 1018. The distance is unsigned 32-bit subtraction, so a wrap is
// harmless: 104 - 0xFFFFFFF0 = 120, still recent, while 1121 - 1000 = 121 is not. A read tick of 0
// means never read, even at tick 5. ID_300 takes the power key whatever the ticks say.
TEST_F(KeycapResolve, the_pool_power_prompt_within_the_read_window) {
    constexpr const char* INI = "[foot]\nP = MINIGAME_POOL_SET_POWER\nS = MOVE_DOWN_ONLY\n";
    struct Case {
        const char* name;
        std::string_view state;
        std::uint32_t tick, pool_read_tick;
        std::string_view action;
        std::uint32_t icon;
    } cases[] = {
        {"recent_across_a_tick_wrap", "foot", 104, 0xFFFFFFF0, "MOVE_DOWN_ONLY", 1015},
        {"120_ticks_is_recent", "foot", 1120, 1000, "MOVE_DOWN_ONLY", 1015},
        {"121_ticks_is_not", "foot", 1121, 1000, "MOVE_DOWN_ONLY", 1018},
        {"never_read", "foot", 5, 0, "MOVE_DOWN_ONLY", 1018},
        {"not_on_foot", "menu", 1001, 1000, "MOVE_DOWN_ONLY", 1018},
        {"the_power_action_always", "foot", 0, 0, "ID_300", 1015},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh state per row starts with an empty cache. The rows share actions and state
        // names, so an answer kept from an earlier row could hide a wrong decision.
        KeycapState state = state_from(INI, c.state);
        ticks = {c.tick, c.pool_read_tick};
        expect(resolve_prompt_token(state, c.action, "INPUT_MOVE_DOWN_ONLY", hints, ticks), c.icon);
    }
    const std::vector<std::string> got = lines();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got[0], "keycaps: pool prompt INPUT_MOVE_DOWN_ONLY (MOVE_DOWN_ONLY) -> P");
    EXPECT_EQ(std::count(got.begin(), got.end(), "keycaps: pool prompt INPUT_MOVE_DOWN_ONLY (ID_300) -> P"), 1);

    // With no key on the power action ID_300 has no icon; the key for moving down is not used in
    // its place.
    KeycapState without_power = state_from("[foot]\nS = MOVE_DOWN_ONLY\n");
    expect(resolve_prompt_token(without_power, "ID_300", "INPUTHC_0xffff0300", hints, ticks), std::nullopt);
}

TEST_F(KeycapResolve, the_car_accelerate_follows_the_controls_key) {
    KeycapState state = state_from("[car : -]\nW = VEH_ACCELERATE\n", "car");
    // The word carries a key code above two low bits, with the tabs flag below it: 0x53 << 2 is
    // 0x14C, and 0x53 is the S key, icon 1018. This key wins over the W binding for both
    // accelerate actions.
    hints.menu_hints.store(0x53u << 2 | controls::MENU_HINT_TABS);
    expect(resolve(state, "INPUT_VEH_ACCELERATE"), 1018);
    expect(resolve(state, "INPUT_VEH_CAR_ACCELERATE"), 1018);
    // The key part is now 0, so the bound W, 1022, is shown. The same token gave 1018 just before,
    // so an answer taken from the hint must not be served from the token cache.
    hints.menu_hints.store(controls::MENU_HINT_TABS);
    expect(resolve(state, "INPUT_VEH_ACCELERATE"), 1022);
}

// A binding in an active layer beats the one in [foot]: K in scope gives 1010, not J's 1009. A
// layer held by Mouse2 is looked into for the right-axis prompt, and its WheelUp gives 2001; the
// same layer held by K gives nothing, and a toggled one is skipped. A layer that does not match a
// section leaves the normal search as it was.
TEST_F(KeycapResolve, layers_in_front_decide_before_the_state_chain) {
    struct Case {
        const char* name;
        const char* ini;
        std::string_view layer;
        std::string_view token;
        std::optional<std::uint32_t> icon;
    } cases[] = {
        {"the_right_button_wheel",
         "[outer : -]\nMouse2 = layer:scope\n[scope : -]\nWheelUp = HUD_QUICK_SELECT_RIGHT_AXIS_Y\n", "outer",
         "INPUT_GAME_MENU_RIGHT_AXIS_Y", 2001},
        {"a_held_layer_on_another_key",
         "[outer : -]\nK = layer:scope\n[scope : -]\nWheelUp = HUD_QUICK_SELECT_RIGHT_AXIS_Y\n", "outer",
         "INPUT_GAME_MENU_RIGHT_AXIS_Y", std::nullopt},
        {"a_toggled_layer_is_passed_over",
         "[outer : -]\nMouse2 = toggle:layer:scope\n[scope : -]\nWheelUp = JUMP\n[foot]\nJ = JUMP\n", "outer",
         "INPUT_JUMP", 1009},
        {"the_wheel_in_a_layer", "[scope : -]\nWheelDown = JUMP\n[foot]\nJ = JUMP\n", "scope", "INPUT_JUMP", 2000},
        {"a_key_in_a_layer", "[scope : -]\nK = JUMP\n[foot]\nJ = JUMP\n", "scope", "INPUT_JUMP", 1010},
        // The layer's key has no key cap: no later step runs.
        {"a_layer_key_without_key_cap_ends_the_search", "[scope : -]\nF13 = JUMP\n[foot]\nJ = JUMP\n", "scope",
         "INPUT_JUMP", std::nullopt},
        {"an_unlisted_layer_changes_nothing", "[scope : -]\nK = JUMP\n[foot]\nJ = JUMP\n", "other", "INPUT_JUMP",
         1009},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeycapState state = state_from(c.ini);
        // Active layers are known by the hash of their name, so the row's name must equal the
        // section's name for the two to meet. The first slot is enough for these cases.
        hints.layer_hashes[0].store(controls::layer_name_hash(c.layer));
        expect(resolve(state, c.token), c.icon);
    }
}

// The group picture needs the words to come down to exactly the two mouse buttons. A repeated
// ATTACK adds no key, so the first token gives 2004; USE adds E, a third key, and the answer falls
// back to the first word's Mouse1, 1097.
TEST_F(KeycapResolve, a_group_on_both_mouse_buttons) {
    KeycapState state = state_from("[foot]\nMouse1 = ATTACK\nMouse2 = AIM\nE = USE\n");
    expect(resolve(state, "INPUT_ATTACK,INPUT_AIM,INPUT_ATTACK|x"), 2004);
    expect(resolve(state, "INPUT_ATTACK,INPUT_AIM,INPUT_ATTACK|x"), 2004);
    expect(resolve(state, "INPUT_ATTACK,INPUT_AIM,INPUT_USE"), 1097);  // three keys: the first word's key
    const std::vector<std::string> got = lines();
    // Three calls but two distinct tokens: the repeat of the first adds no line.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "keycaps: token INPUT_ATTACK,INPUT_AIM,INPUT_ATTACK|x in foot -> both mouse buttons, icon 2004");
}

// While the tabs flag is set, previous and next tab show the keys that work the tabs, not those
// bound to the token's action. An alias to F13 supplies the previous key, so K = key:F13 gives
// 1010; a mouse alias or a missing [menu] section leaves Q, 1016. The next key is E, 1004, unless
// a native key is named, as R is with 1017. With the flag clear the ordinary binding decides, here
// L with 1011.
TEST_F(KeycapResolve, menu_tab_keys_while_the_tabs_are_live) {
    struct Case {
        const char* name;
        const char* ini;
        std::uint32_t menu_hints;
        std::string_view token;
        std::optional<std::uint32_t> icon;
    } cases[] = {
        {"q_on_f13_shows_q", "[menu : -]\nQ = key:F13\n", 1, "INPUT_FRONTEND_LB", 1016},
        {"and_e_for_the_next_tab", "[menu : -]\nQ = key:F13\n", 1, "INPUT_FRONTEND_RB", 1004},
        {"previous_tab_from_the_f13_alias", "[menu : -]\nK = key:F13\n", 1, "INPUT_FRONTEND_LB", 1010},
        {"next_tab_defaults_to_e", "[menu : -]\nK = key:F13\n", 1, "INPUT_GAME_MENU_TAB_RIGHT_ALT", 1004},
        {"next_tab_from_its_native_key", "[native]\nR = GAME_MENU_TAB_RIGHT\n[menu : -]\n", 1, "INPUT_FRONTEND_RB",
         1017},
        {"a_mouse_button_alias_keeps_q", "[menu : -]\nMouse4 = key:F13\n", 1, "INPUT_GAME_MENU_TAB_LEFT", 1016},
        {"no_menu_section_keeps_q", "[foot]\nK = key:F13\n", 1, "INPUT_GAME_MENU_TAB_LEFT_ALT", 1016},
        {"tabs_not_live_go_to_the_bound_key", "[menu : -]\nK = key:F13\nL = FRONTEND_LB\n", 0, "INPUT_FRONTEND_LB",
         1011},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeycapState state = state_from(c.ini, "menu");
        hints.menu_hints.store(c.menu_hints);
        expect(resolve(state, c.token), c.icon);
    }
}

// The log names the action, state, key and icon, so its lines tell two failures apart: DUCK has a
// key without a cap and shows "key F13, icon None", while SPRINT has no key and shows "key -".
TEST_F(KeycapResolve, the_bound_key_is_logged_once_and_cached) {
    KeycapState state = state_from("[foot]\nH = JUMP\nF13 = DUCK\n");
    expect(resolve(state, "INPUT_JUMP"), 1007);
    // The raw token differs by its tilde but parses to the same action, and the cache goes by
    // action and state.
    expect(resolve(state, "~INPUT_JUMP"), 1007);  // a cache hit writes nothing
    expect(resolve(state, "INPUT_DUCK"), std::nullopt);
    expect(resolve(state, "INPUT_SPRINT"), std::nullopt);
    hints.menu_hints.store(0);
    expect(resolve(state, "INPUT_FRONTEND_LB"), std::nullopt);
    EXPECT_EQ(lines(), (std::vector<std::string>{
                           "keycaps: token INPUT_JUMP (JUMP) in foot -> key H, icon Some(1007)",
                           "keycaps: token INPUT_DUCK (DUCK) in foot -> key F13, icon None",
                           "keycaps: token INPUT_SPRINT (SPRINT) in foot -> key -, icon None",
                           "keycaps: token INPUT_FRONTEND_LB (FRONTEND_LB) in foot -> key -, icon None",
                       }));

    // The cache is keyed by the state too.
    state.config = config::parse_config("[menu : -]\nK = JUMP\n").config;
    // The cache is not cleared when the configuration is swapped, so JUMP on foot is still stored
    // as 1007. Getting K's 1010 shows that the new state name leads to a separate entry.
    state.state_name = STATE_MENU;
    expect(resolve(state, "INPUT_JUMP"), 1010);
}

// The limit is tested before an insertion: 2001 entries may stand, and the next new pair clears
// the map and is then stored alone, leaving a size of 1. This bounds memory when a game keeps
// sending new tokens.
TEST_F(KeycapResolve, the_2002nd_pair_empties_the_cache_and_the_301st_token_is_silent) {
    KeycapState state = state_from("[foot]\nH = JUMP\n");
    // Each round uses a new action and a new token, so no call is a cache hit and each is a
    // candidate for the log.
    for (int i = 0; i < 2001; ++i) resolve_prompt_token(state, format("A{}", i), format("T{}", i), hints, ticks);
    EXPECT_EQ(state.token_cache.size(), 2001u);
    resolve_prompt_token(state, "JUMP", "INPUT_JUMP", hints, ticks);
    EXPECT_EQ(state.token_cache.size(), 1u);
    // Tokens T0 to T299 fill the log's limit of 300. The later ones, INPUT_JUMP among them, are
    // resolved without a line, and the record of logged tokens stops growing as well.
    EXPECT_EQ(lines().size(), 300u);
    EXPECT_EQ(state.token_log.size(), 300u);
    EXPECT_EQ(lines().back(), "keycaps: token T299 (A299) in foot -> key -, icon None");
}

}  // namespace
}  // namespace mx::keycaps
