/*
 * Checks how a chain of configuration sections is built and then reordered. A chain is a list of
 * indices into the parsed sections, front first, so it means something just beside the section
 * list it was built from. The building tests parse a text and compare names through chain_of. The
 * moving tests compare the raw indices, because there the order itself is the result.
 */
#include "controls/bindings/section_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/config/grammar.h"

namespace mx::controls {
namespace {

// The chain's section names joined by blanks.
std::string chain_of(const std::string& ini, std::string_view state, bool aim) {
    config::ParsedConfig parsed = config::parse_config(ini);
    std::string out;
    for (std::uint32_t i : build_section_chain(parsed.config.sections, state, aim)) {
        if (!out.empty()) out += ' ';
        out += parsed.config.sections[i].name.view();
    }
    return out;
}

// A section without a parent of its own, such as [foot], still ends in [common], while ": -" cuts
// that link, so [menu : -] stands alone. For "car" the walk goes car, vehicle, then common.
TEST(SectionChain, the_state_section_and_its_parents_with_aim_in_front_on_foot) {
    const std::string ini =
        "[common]\n[foot]\n[aim : -]\n[vehicle]\n[car : vehicle]\n[menu : -]\n[a : b]\n[b : a]\n";
    struct Case {
        std::string_view state;
        bool aim;
        std::string chain;
    } cases[] = {
        {"foot", true, "aim foot common"},
        {"foot", false, "foot common"},
        {"car", true, "car vehicle common"},  // aim only on foot
        {"heli", false, "vehicle common"},    // no [heli]: [vehicle]
        {"menu", false, "menu"},
        {"a", false, "a b"},  // a parent loop ends where a section would repeat
    };
    for (const Case& c : cases) EXPECT_EQ(chain_of(ini, c.state, c.aim), c.chain) << c.state;
}

TEST(SectionChain, fallbacks_when_the_state_has_no_section) {
    struct Case {
        std::string ini;
        std::string_view state;
        std::string chain;
    } cases[] = {
        {"[common]\n", "foot", "common"},
        {"[common]\n", "heli", "common"},
        {"[common]\n", "menu", ""},  // a menu without [menu] has no bindings
        {"[aim : -]\n", "foot", "aim"},
        {"", "foot", ""},
    };
    for (const Case& c : cases) {
        // Aim is asked for just where the text has an [aim] section, so the "[aim : -]" row shows
        // it standing alone when neither [foot] nor [common] exists.
        bool aim = c.ini.find("[aim") != std::string::npos;
        EXPECT_EQ(chain_of(c.ini, c.state, aim), c.chain) << c.ini << c.state;
    }
}

TEST(SectionChain, a_chain_of_fourteen_parents_stops_after_thirteen) {
    std::string ini;
    // Builds s0 to s13, where s13 names the absent s14. The limit therefore shows as s13 missing
    // from the expected names.
    for (int i = 0; i < 14; ++i) ini += "[s" + std::to_string(i) + " : s" + std::to_string(i + 1) + "]\n";
    EXPECT_EQ(chain_of(ini, "s0", false), "s0 s1 s2 s3 s4 s5 s6 s7 s8 s9 s10 s11 s12");
}

TEST(SectionChain, moving_a_section_to_the_front_removes_it_elsewhere) {
    // The indices follow the order in the text: common 0, foot 1, map 2.
    config::ParsedConfig parsed = config::parse_config("[common]\n[foot]\n[map : -]\n");
    const auto& sections = parsed.config.sections;
    SectionChain chain = build_section_chain(sections, "foot", false);  // foot common
    chain = move_section_to_front(sections, static_cast<SectionChain&&>(chain), "common");
    EXPECT_EQ(chain, (SectionChain{0, 1}));
    chain = move_section_to_front(sections, static_cast<SectionChain&&>(chain), "map");
    EXPECT_EQ(chain, (SectionChain{2, 0, 1}));
    // An unknown name leaves the chain as it was.
    chain = move_section_to_front(sections, static_cast<SectionChain&&>(chain), "nowhere");
    EXPECT_EQ(chain, (SectionChain{2, 0, 1}));
}

// Several sections at once, as one move after the other would put them.
TEST(SectionChain, a_batch_of_moves_ends_as_the_moves_one_by_one) {
    struct Case {
        const char* name;
        SectionChain chain;
        std::vector<std::uint32_t> moved;
        SectionChain after;
    } cases[] = {
        {"nothing moved", {0, 1, 2}, {}, {0, 1, 2}},
        {"sections new to the chain, the last in front", {0, 1, 2}, {3, 4}, {4, 3, 0, 1, 2}},
        {"sections from inside the chain", {0, 1, 2}, {2, 0}, {0, 2, 1}},
        {"a section moved twice counts by its last move", {0, 1, 2}, {3, 1, 3}, {3, 1, 0, 2}},
        {"into an empty chain", {}, {5, 6}, {6, 5}},
    };
    for (Case& c : cases) {
        // Edits the chain in place, which is why the loop variable is not const. Moving 3, 1, 3 in
        // {0, 1, 2} gives {3, 0, 1, 2}, then {1, 3, 0, 2}, then {3, 1, 0, 2}.
        move_sections_to_front(c.chain, c.moved);
        EXPECT_EQ(c.chain, c.after) << c.name;
    }
}

}  // namespace
}  // namespace mx::controls
