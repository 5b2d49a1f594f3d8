/*
 * Checks how an action name is turned into the key to show for it, and how axis and movement
 * actions become icon ids. The lookup tests parse a few ini lines with state_from into a local
 * KeycapState and query that object, so they publish nothing and take no lock. The movement icon
 * test differs: it sets the shared azerty_glyphs, runs compute_icon_remap and reads the shared
 * result back through remap_icon_type. The reel token test works on plain text without a state.
 */
#include <optional>

#include "controls/bindings/section_chain.h"
#include "runtime/keycaps/lookup.h"
#include "runtime/keycaps/movement.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps {
namespace {

using testing::state_from;

struct KeycapLookup : testing::KeycapTest {};

constexpr config::KeyCode NONE = 0;
// The mouse buttons use their Windows virtual-key codes, which fit in one byte. The wheel has no
// such code, so its two directions start at 0x100, where they cannot collide with a real key.
constexpr config::KeyCode MOUSE2 = 0x02, MOUSE3 = 0x04, MOUSE4 = 0x05, WHEEL_UP = 0x100, WHEEL_DOWN = 0x101;
constexpr config::KeyCode UP = 0x26;

// The key is compared only when one is expected, so what KeyAnswer::key holds after a failed
// search is left open.
void expect_key(KeyAnswer got, config::KeyCode key) {
    EXPECT_EQ(got.found, key != NONE);
    if (key != NONE) {
        EXPECT_EQ(got.key, key);
    }
}

// Several rows set two rules against each other. A negative factor is looked for before a positive
// one, so A with MOVE_LR*-1 wins although D stands on the earlier line. Between equal factors a
// keyboard key goes before Mouse3, then the key with fewer targets, then the earlier line. In the
// alias row G has two targets and Mouse3 one, yet G wins: rank counts before the number of
// targets.
struct StateKeyCase {
    const char* name;
    const char* ini;
    std::string_view state;
    // Compared as a whole name: ATTACK does not find ATTACK_HEAVY.
    std::string_view action;
    config::KeyCode key;  // NONE: not found
};

// One table for find_state_key: a few ini lines, a state and an action, the key.
const StateKeyCase STATE_KEY_CASES[] = {
    {"negative_pass_first", "[foot]\nD = MOVE_LR\nA = MOVE_LR*-1\n", "foot", "MOVE_LR", 'A'},
    {"positive_when_no_negative", "[foot]\nD = MOVE_LR\n", "foot", "MOVE_LR", 'D'},
    {"a_zero_value_never_counts", "[foot]\nD = MOVE_LR*0\n", "foot", "MOVE_LR", NONE},
    {"lower_rank_wins", "[foot]\nMouse3 = ATTACK\nF = ATTACK\n", "foot", "ATTACK", 'F'},
    {"the_wheel_only_when_nothing_else", "[foot]\nWheelUp = ATTACK\nMouse3 = ATTACK\n", "foot", "ATTACK", WHEEL_UP},
    {"fewer_targets_win", "[foot]\nE = ATTACK AIM\nQ = ATTACK\n", "foot", "ATTACK", 'Q'},
    {"the_earlier_line_at_a_tie", "[foot]\nQ = ATTACK\nR = ATTACK\n", "foot", "ATTACK", 'Q'},
    {"the_names_must_match_byte_for_byte", "[foot]\nQ = ATTACK_HEAVY\n", "foot", "ATTACK", NONE},
    {"found_through_the_parents", "[common]\nJ = JUMP\n[foot]\n", "foot", "JUMP", 'J'},
    {"a_state_binding_shadows_its_parent", "[common]\nJ = DUCK\n[foot]\nJ = JUMP\n", "foot", "DUCK", NONE},
    {"an_empty_binding_shadows_too", "[common]\nJ = DUCK\n[foot]\nJ =\n", "foot", "DUCK", NONE},
    {"the_aim_chain_after_the_plain_one", "[aim : -]\nK = AIM_ONLY\n[foot]\n", "foot", "AIM_ONLY", 'K'},
    {"no_aim_chain_off_foot", "[aim : -]\nK = AIM_ONLY\n[car : -]\n", "car", "AIM_ONLY", NONE},
    {"a_key_only_in_wheel_through_the_wheel_first_chain", "[wheel : -]\nN = WHEEL_ONLY\n[foot]\n", "foot",
     "WHEEL_ONLY", 'N'},
    {"a_heli_without_section_uses_vehicle", "[vehicle]\nX = VEH_EXIT\n", "heli", "VEH_EXIT", 'X'},
    {"native_key_directly", "[native]\nP = PHONE\n", "foot", "PHONE", 'P'},
    {"native_f13_through_its_alias", "[native]\nF13 = PHONE\n[foot]\nMouse4 = key:F13\n", "foot", "PHONE", MOUSE4},
    {"native_f13_without_alias", "[native]\nF13 = PHONE\n[foot]\nMouse4 = key:F14\n", "foot", "PHONE", NONE},
    {"the_alias_picks_by_rank", "[native]\nF13 = PHONE\n[foot]\nMouse3 = key:F13\nG = key:F13 JUMP\n", "foot",
     "PHONE", 'G'},
    {"a_bound_action_before_the_native_key", "[native]\nP = PHONE\n[foot]\nO = PHONE\n", "foot", "PHONE", 'O'},
    {"the_first_native_binding_of_the_action", "[native]\nP = PHONE\nL = PHONE\n", "foot", "PHONE", 'P'},
};

TEST_F(KeycapLookup, find_state_key_table) {
    for (const StateKeyCase& c : STATE_KEY_CASES) {
        SCOPED_TRACE(c.name);
        const KeycapState state = state_from(c.ini);
        // The search goes through the state's own chain before the native section, so O in [foot]
        // beats P in [native]. A binding in the state hides the parent's binding of the same key
        // even when it is empty. A native F13 is no answer by itself; the result is the key that
        // sends it with key:F13, here Mouse4.
        expect_key(find_state_key(state, c.state, c.action), c.key);
    }
}

// The passenger's scope zoom on the wheel: the wheel selects a weapon in the
// passenger chain and the zoom actions sit alone on two F13..F24 keys.
constexpr const char* PASSENGER_ZOOM =
    "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
    "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n"
    "[passenger : vehicle]\nQ = JUMP\n";

// The wheel is the answer only if all conditions hold together: the state is passenger, its own
// section leaves the wheel alone, the inherited wheel binding is one plain weapon action without
// tap or factor, and each zoom action sits alone on its own F13..F24 key. Each refusal row breaks
// one of them. With Z as the native zoom key the ordinary native lookup still answers, so that row
// expects 'Z' and not NONE.
TEST_F(KeycapLookup, passenger_wheel_zoom_and_each_refusal) {
    struct Case {
        const char* name;
        // A std::string because one row appends to PASSENGER_ZOOM. That text ends inside
        // [passenger : vehicle], so the added WheelUp = JUMP lands in the passenger section and
        // shadows the vehicle's wheel binding. Another section at the end of PASSENGER_ZOOM would
        // change what this row tests.
        std::string ini;
        std::string_view state;
        std::string_view action;
        config::KeyCode key;
    } cases[] = {
        {"zoom_in_on_the_wheel_up", PASSENGER_ZOOM, "passenger", "SNIPER_ZOOM_IN_SECONDARY", WHEEL_UP},
        {"zoom_out_on_the_wheel_down", PASSENGER_ZOOM, "passenger", "SNIPER_ZOOM_OUT_SECONDARY", WHEEL_DOWN},
        // Off the passenger seat the F15 key has no alias: not found.
        {"only_for_the_passenger", PASSENGER_ZOOM, "car", "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_passenger_section_binds_the_wheel", std::string(PASSENGER_ZOOM) + "WheelUp = JUMP\n", "passenger",
         "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_wheel_has_two_targets",
         "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON JUMP\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_wheel_is_a_tap",
         "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = tap:VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_wheel_has_a_factor",
         "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON*2\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_zoom_key_carries_another_action",
         "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY PHONE\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", NONE},
        {"the_zoom_key_is_no_virtual_key",
         "[native]\nZ = SNIPER_ZOOM_IN_SECONDARY\nF16 = SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", 'Z'},
        {"both_zooms_on_one_key",
         "[native]\nF15 = SNIPER_ZOOM_IN_SECONDARY SNIPER_ZOOM_OUT_SECONDARY\n"
         "[vehicle]\nWheelUp = VEH_SELECT_PREV_WEAPON\nWheelDown = VEH_SELECT_NEXT_WEAPON\n[passenger : vehicle]\n",
         "passenger", "SNIPER_ZOOM_IN_SECONDARY", NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeycapState state = state_from(c.ini);
        expect_key(find_state_key(state, c.state, c.action), c.key);
    }
}

TEST_F(KeycapLookup, find_any_state_key_takes_the_first_state_in_its_order) {
    // Three sections bind OPEN. The menu is the state given to state_from and also stands first in
    // the ini, yet C from [car] is expected: the order belongs to the function and follows neither
    // the ini nor the current state.
    const KeycapState state = state_from("[menu : -]\nM = OPEN\n[foot]\nF = OPEN\n[car : -]\nC = OPEN\n", "menu");
    const KeyAnswer a = find_any_state_key(state, "OPEN");
    EXPECT_TRUE(a.found);
    EXPECT_EQ(a.key, 'C');
    EXPECT_FALSE(find_any_state_key(state, "CLOSE").found);
}

TEST_F(KeycapLookup, find_key_in_sections_walks_the_named_sections_in_order) {
    // Q carries the factor -1 and stands before W, but W is the answer for section a. Unlike
    // find_state_key, this search does not prefer a negative factor; it passes Q over.
    const KeycapState state = state_from("[a : -]\nQ = ATTACK*-1\nW = ATTACK\n[b : -]\nE = ATTACK\n");
    const config::SectionList& sections = state.config.sections;
    struct Case {
        // The order of the names decides, not the order in the ini: b before a gives E. A name
        // without a section is skipped and the search goes on with the next one.
        std::vector<std::string_view> names;
        config::KeyCode key;
    } cases[] = {{{"a", "b"}, 'W'}, {{"b", "a"}, 'E'}, {{"missing", "b"}, 'E'}, {{"missing"}, NONE}};
    for (const Case& c : cases) {
        expect_key(find_key_in_sections(sections, c.names, "ATTACK"), c.key);
    }
}

// The search takes two steps: a key of the state that holds a layer, then a level: step inside the
// section of that name. A toggled layer does not count, since its key is not held while the wheel
// turns. A layer name without a section ends as not found.
TEST_F(KeycapLookup, find_wheel_level_layer_key_finds_the_key_holding_a_level_layer) {
    struct Case {
        const char* name;
        const char* ini;
        config::KeyCode key;
    } cases[] = {
        {"held_layer", "[foot]\nMouse2 = layer:levels\n[levels : -]\nWheelUp = level:+0.1\n", MOUSE2},
        {"toggled_layer", "[foot]\nMouse2 = toggle:layer:levels\n[levels : -]\nWheelUp = level:+0.1\n", NONE},
        {"no_level_step", "[foot]\nMouse2 = layer:levels\n[levels : -]\nWheelUp = JUMP\n", NONE},
        {"layer_without_section", "[foot]\nMouse2 = layer:nowhere\n", NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeycapState state = state_from(c.ini);
        expect_key(find_wheel_level_layer_key(state, "foot"), c.key);
    }
}

// The first icon belongs to the key with the factor -1, the second to the positive key. Letter key
// caps count up from 1000 at A, so A and D give 1000 and 1003. If either side is missing, has no
// key cap or is the same key, there is no pair at all. MOVE_LR gives none even with both keys
// bound, because the function accepts only certain axis actions.
TEST_F(KeycapLookup, axis_key_pair_needs_two_different_keys_with_key_caps) {
    struct Case {
        const char* name;
        const char* ini;
        std::string_view action;
        IconPair pair;
    } cases[] = {
        {"both_keys", "[menu : -]\nA = GAME_MENU_LEFT_AXIS_X*-1\nD = GAME_MENU_LEFT_AXIS_X\n", "GAME_MENU_LEFT_AXIS_X",
         {1, 1000, 1003}},
        {"unnamed_axis", "[menu : -]\nLeft = ID_132*-1\nRight = ID_132\n", "ID_132", {1, 1069, 1070}},
        {"only_the_positive_key", "[menu : -]\nD = GAME_MENU_LEFT_AXIS_X\n", "GAME_MENU_LEFT_AXIS_X", {}},
        {"one_key_both_ways", "[menu : -]\nA = GAME_MENU_LEFT_AXIS_X*-1 GAME_MENU_LEFT_AXIS_X\n",
         "GAME_MENU_LEFT_AXIS_X", {}},
        {"a_key_without_key_cap", "[menu : -]\nF13 = GAME_MENU_LEFT_AXIS_X*-1\nD = GAME_MENU_LEFT_AXIS_X\n",
         "GAME_MENU_LEFT_AXIS_X", {}},
        {"another_action", "[menu : -]\nA = MOVE_LR*-1\nD = MOVE_LR\n", "MOVE_LR", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeycapState state = state_from(c.ini, "menu");
        const IconPair p = axis_key_pair(state, c.action);
        EXPECT_EQ(p.present, c.pair.present);
        EXPECT_EQ(p.first, c.pair.first);
        EXPECT_EQ(p.second, c.pair.second);
    }
}

// Both functions ignore letter case and the surrounding tildes, and both compare the whole name,
// so a hash that is one digit short fails. Only the hint check accepts the two hashes joined by a
// comma, and it ignores the text after '|'. A third entry, or a different token in the pair, makes
// it refuse.
TEST(KeycapReelTokens, are_the_two_reel_hashes_alone_or_joined) {
    struct Case {
        std::string_view text;
        bool reel_token;
        bool reel_hint;
    } cases[] = {
        {"INPUTHC_0x4fd4e558", true, true},
        {"~INPUTHC_0x95F2F193~", true, true},
        {"~inputhc_0x4fd4e558~,INPUTHC_0x95f2f193|more text", false, true},
        {"INPUTHC_0x4fd4e558,INPUT_JUMP", false, false},
        {"INPUTHC_0x4fd4e558,INPUTHC_0x95f2f193,INPUTHC_0x95f2f193", false, false},
        {"INPUTHC_0x4fd4e55", false, false},
        {"INPUTHC_0x11e33690", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        // The rows have no names, so the text itself is printed on a failure.
        EXPECT_EQ(is_reel_token(c.text), c.reel_token) << c.text;
        EXPECT_EQ(is_fishing_reel_hint(c.text), c.reel_hint) << c.text;
    }
}

// ---- Movement icons -----------------------------------------------------------

struct KeycapMovement : testing::KeycapTest {};

TEST_F(KeycapMovement, movement_icons_follow_the_foot_keys) {
    using Ids = std::array<std::uint32_t, 9>;
    // The game's own types, which remap_icon_type returns unchanged when nothing is to be
    // replaced.
    constexpr Ids KEPT = {12, 13, 14, 15, 17, 18, 19, 20, 58};
    struct Case {
        const char* name;
        const char* ini;
        bool azerty_library;
        // The first four places are up, down, left and right; each can become the key cap of its
        // own key. The other five change only with the azerty set, which adds 5000 to all nine: 12
        // becomes 5012 and 58 becomes 5058. Without that set, Z as the up key gives 1000 + 25 =
        // 1025 in the first place.
        Ids shown;  // remap_icon_type of each movement type
    } cases[] = {
        {"wasd_by_factors", "[foot]\nW = MOVE_UD*-1\nS = MOVE_UD\nA = MOVE_LR*-1\nD = MOVE_LR\n", false, KEPT},
        {"wasd_by_single_directions",
         "[foot]\nW = MOVE_UP_ONLY\nS = MOVE_DOWN_ONLY\nA = MOVE_LEFT_ONLY\nD = MOVE_RIGHT_ONLY\n", false, KEPT},
        {"zqsd_with_the_azerty_set", "[foot]\nZ = MOVE_UD*-1\nS = MOVE_UD\nQ = MOVE_LR*-1\nD = MOVE_LR\n", true,
         {5012, 5013, 5014, 5015, 5017, 5018, 5019, 5020, 5058}},
        {"zqsd_without_the_azerty_set", "[foot]\nZ = MOVE_UD*-1\nS = MOVE_UD\nQ = MOVE_LR*-1\nD = MOVE_LR\n", false,
         {1025, 1018, 1016, 1003, 17, 18, 19, 20, 58}},
        {"arrow_keys", "[foot]\nUp = MOVE_UD*-1\nDown = MOVE_UD\nLeft = MOVE_LR*-1\nRight = MOVE_LR\n", false,
         {1067, 1068, 1069, 1070, 17, 18, 19, 20, 58}},
        // Up (0x26) is below W (0x57), so up is Up and the layout is not W A S D.
        {"w_and_up_both_move_up",
         "[foot]\nW = MOVE_UD*-1\nUp = MOVE_UD*-1\nS = MOVE_UD\nA = MOVE_LR*-1\nD = MOVE_LR\n", false,
         {1067, 1018, 1000, 1003, 17, 18, 19, 20, 58}},
        {"a_key_only_in_vehicle_does_not_count", "[vehicle]\nUp = MOVE_UD*-1\n[foot]\n", false, KEPT},
        {"keys_from_the_parents", "[common]\nI = MOVE_UP_ONLY\n[foot]\n", false, {1008, 13, 14, 15, 17, 18, 19, 20, 58}},
        {"mouse_buttons_and_wheel_are_left_out", "[foot]\nMouse1 = MOVE_UP_ONLY\nWheelUp = MOVE_DOWN_ONLY\n", false,
         KEPT},
        {"a_zero_factor_moves_nowhere", "[foot]\nI = MOVE_UD*0\n", false, KEPT},
        {"a_key_without_key_cap_keeps_the_game_icon", "[foot]\nF13 = MOVE_UP_ONLY\n", false, KEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared by all rows, so each one sets it, or the value of the row before would stay.
        azerty_glyphs.store(c.azerty_library ? 1 : 0);
        // The remap is not cleared between rows, so each run must also take back old ids. The
        // vehicle row expects the game's icons directly after a row that showed 1067 for up.
        compute_icon_remap(state_from(c.ini));
        for (std::size_t p = 0; p < 9; ++p) EXPECT_EQ(remap_icon_type(MOVEMENT_ICON_TYPES[p]), c.shown[p]) << p;
        // 16 lies between the movement types but is not one of them, so it must come through
        // untouched in every row, the azerty one included.
        EXPECT_EQ(remap_icon_type(16), 16u);
    }
}

TEST_F(KeycapMovement, find_move_keys_takes_the_lowest_key_of_each_direction) {
    // Up stands after W and still wins, so the key code decides here and not the order of lines.
    // The factor gives the direction: MOVE_UD*-1 is up, MOVE_UD is down and MOVE_LR is right.
    const KeycapState state = state_from("[foot]\nW = MOVE_UD*-1\nUp = MOVE_UD*-1\nS = MOVE_UD\nK = MOVE_LR\n");
    const MoveKeys m = find_move_keys(state.config);
    EXPECT_EQ(m.up, std::optional<config::KeyCode>(UP));
    EXPECT_EQ(m.down, std::optional<config::KeyCode>('S'));
    // A direction without a key stays empty and does not keep the other three from being found.
    EXPECT_EQ(m.left, std::nullopt);
    EXPECT_EQ(m.right, std::optional<config::KeyCode>('K'));
}

}  // namespace
}  // namespace mx::keycaps
