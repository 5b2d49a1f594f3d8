/*
 * Turns ini text into a KeycapState, lets rebuild_state_icons fill its state_icons, and compares
 * that list as one short string of input names and icon ids. An icon id here is 1000 plus the
 * index of the key cap, so Mouse2, key cap 98, reads as 1098. The fixture captures the log lines
 * and resets the shared records around each test, which the once-per-state logging depends on. The
 * mapping from state names to glyph groups is checked separately, without a state.
 */
#include <string>

#include "runtime/keycaps/glyphs.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps {
namespace {

using testing::state_from;

struct KeycapGlyphs : testing::KeycapTest {};

// state_icons as "<input>=<icon> ..." for a compact comparison.
std::string describe(const KeycapState& state) {
    std::string out;
    // Pairs are written in the order of the list, so the expected strings pin that order as well.
    // A type that matches no input would leave a bare "=icon", which fails the comparison.
    for (const StateIcon& icon : state.state_icons) {
        for (const GlyphInput& input : GLYPH_INPUTS)
            if (input.icon_type == icon.type) out += std::string(input.name);
        out += "=" + std::to_string(icon.icon) + " ";
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// The rows pin which key wins an input. With Space = pad:A and C = JUMP the pad target gives
// A=1057, Space's key cap; without it the action gives A=1002, C's. When Mouse3 and K both target
// pad:X, K is chosen, so X=1010.
TEST_F(KeycapGlyphs, pad_glyphs_map_to_the_keys_that_play_them) {
    struct Case {
        const char* name;
        const char* ini;
        std::string_view state;
        const char* icons;
    } cases[] = {
        {"the_pad_target_wins_over_the_action", "[foot]\nSpace = pad:A\nC = JUMP\n", "foot", "A=1057"},
        {"the_action_when_no_pad_target", "[foot]\nC = JUMP\n", "foot", "A=1002"},
        {"a_pad_target_through_the_parents", "[common]\nE = pad:A\n[foot]\n", "foot", "A=1004"},
        {"the_second_action_of_a_cell", "[foot]\nC = CONTEXT_B\n", "foot", "B=1002"},
        {"lt_from_the_aim_action", "[foot]\nMouse2 = AIM\n", "foot", "LT=1098"},
        {"a_trigger_target_matches_the_trigger", "[foot]\nMouse2 = pad:LT\nMouse1 = pad:RT\n", "foot",
         "LT=1098 RT=1097"},
        {"stick_directions_match_both_values", "[foot]\nW = pad:LS_UP\nS = pad:LS_DOWN\nI = pad:RS_UP\n", "foot",
         "LS_UP=1022 LS_DOWN=1018"},
        {"the_pad_search_ranks_keys", "[foot]\nMouse3 = pad:X\nK = pad:X JUMP\n", "foot", "A=1010 X=1010"},
        {"a_key_without_key_cap_gives_no_pair", "[foot]\nF13 = pad:A\n", "foot", ""},
        {"the_heli_has_no_action_for_a_or_ls_up", "[heli : -]\nSpace = JUMP VEH_FLY_YAW_RIGHT\nW = MOVE_UP_ONLY\n",
         "heli", "B=1057"},
        {"the_passenger_uses_the_vehicle_column",
         "[vehicle]\nSpace = VEH_HANDBRAKE\n[passenger : vehicle]\nH = VEH_HORN\n", "passenger", "A=1057 LS=1007"},
        {"the_menu_column", "[menu : -]\nEnter = FRONTEND_ACCEPT\nEsc = FRONTEND_PAUSE\n", "menu", "A=1058 MENU=1048"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeycapState state = state_from(c.ini, c.state);
        rebuild_state_icons(state);
        EXPECT_EQ(describe(state), c.icons);
    }
}

TEST_F(KeycapGlyphs, each_state_is_logged_once_with_its_first_table) {
    KeycapState state = state_from("[foot]\nSpace = JUMP\nMouse2 = AIM\n", "foot");
    rebuild_state_icons(state);
    // The state name stays foot while its bindings change. The icons must follow to C's 1002, yet
    // no second foot line may appear in the log.
    state.config = config::parse_config("[foot]\nC = JUMP\n").config;
    rebuild_state_icons(state);
    EXPECT_EQ(describe(state), "A=1002");
    // The bindings are still those of foot only, so menu finds no key and logs its name with
    // nothing after the colon.
    state.state_name = STATE_MENU;
    rebuild_state_icons(state);
    EXPECT_EQ(lines(), (std::vector<std::string>{"keycaps: state foot: A=Space LT=Mouse2", "keycaps: state menu:"}));
}

TEST_F(KeycapGlyphs, empty_settings_give_an_empty_menu_line) {
    KeycapState state = state_from("", "menu");
    rebuild_state_icons(state);
    EXPECT_TRUE(state.state_icons.empty());
    EXPECT_EQ(lines(), (std::vector<std::string>{"keycaps: state menu:"}));
}

// A plain TEST needs a suite name of its own, since GoogleTest refuses to mix TEST and TEST_F in
// one suite.
TEST(KeycapGlyphGroups, states_share_the_vehicle_column) {
    struct Case {
        std::string_view state;
        GlyphGroup group;
    } cases[] = {{"foot", GlyphGroup::Foot},       {"menu", GlyphGroup::Menu},       {"heli", GlyphGroup::Heli},
                 {"plane", GlyphGroup::Plane},     {"bicycle", GlyphGroup::Bicycle}, {"car", GlyphGroup::Vehicle},
                 {"boat", GlyphGroup::Vehicle},    {"motorbike", GlyphGroup::Vehicle},
                 {"vehicle", GlyphGroup::Vehicle}, {"passenger", GlyphGroup::Vehicle}};
    for (const Case& c : cases) EXPECT_EQ(glyph_group(c.state), c.group) << c.state;
}

}  // namespace
}  // namespace mx::keycaps
