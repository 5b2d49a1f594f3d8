/*
 * Checks how a user's bindings file is carried over to new defaults. merge_bindings picks the
 * default that shares the most lines with the user's file as the base, takes the keys that differ
 * from that base as the user's changes, and lays them over the current default. No result means
 * the file needs no rewrite. Most tests use the small defaults below, which are passed in with
 * CRLF while the merged text comes out with LF. The later ones call the comparing and scoring
 * steps directly, and the last uses the shipped tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "installer/merge.h"

namespace mx::installer {
namespace {

// Expects text with bare LF: a line that already ended in CRLF would come out with two CRs.
std::string crlf(std::string_view lf) {
    std::string out;
    for (const char c : lf) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// `text` with each `from` (which must occur) replaced by its `to`.
std::string with(std::string text, std::initializer_list<std::pair<std::string_view, std::string_view>> edits) {
    // Edits apply in order to the text as changed so far, and each one replaces only the first
    // match.
    for (const auto& [from, to] : edits) {
        const std::size_t at = text.find(from);
        // A missing `from` is reported but doesn't stop the helper: ASSERT can't be used in a
        // function that returns a value, so the edit is skipped.
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

// Three releases of a small default file. The second only reworded and
// reordered the first; the current one changed tap_ms, dropped C and [old],
// and added LCtrl, Q (on two lines) and [car].
const std::string PAST_1 =
    "# first release\n"
    "[options]\n"
    "tap_ms = 100\n"
    "\n"
    "[foot]\n"
    "W = MOVE_UP\n"
    "Space = JUMP\n"
    "C = DUCK\n"
    "\n"
    "[old]\n"
    "X = THING\n";
// Has the same five bindings as PAST_1, so the two score alike for any user text and the earlier
// one is named as base.
const std::string PAST_2 =
    "# second release: comments and order only\n"
    "[options]\n"
    "tap_ms = 100\n"
    "[foot]\n"
    "Space = JUMP\n"
    "W = MOVE_UP\n"
    "C = DUCK\n"
    "[old]\n"
    "X = THING\n";
// Q's two lines stand apart, with Space and LCtrl between them, so that tests can see where the
// lines of a changed key are gathered.
const std::string CURRENT_LF =
    "# current release\n"
    "[options]\n"
    "tap_ms = 120\n"
    "quarn = off\n"
    "\n"
    "[foot]\n"
    "W = MOVE_UP\n"
    "Q = COVER\n"
    "Space = JUMP\n"
    "LCtrl = DUCK\n"
    "Q = PEEK\n"
    "\n"
    "[car : vehicle]\n"
    "W = VEH_ACCELERATE\n";

// These must stay above PAST: globals in one file are initialised from top to bottom, and PAST is
// built from them.
const std::string PAST_1_CRLF = crlf(PAST_1);
const std::string PAST_2_CRLF = crlf(PAST_2);
const std::string CURRENT = crlf(CURRENT_LF);
const DefaultsVersion PAST[] = {{"001-aaaaaaa.ini", PAST_1_CRLF}, {"002-bbbbbbb.ini", PAST_2_CRLF}};

// The current default isn't in PAST; it is passed separately and is named "current" when it is the
// base.
std::optional<MergeResult> merge(std::string_view user) { return merge_bindings(user, PAST, CURRENT); }

using Kept = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Keeps the order of sections and keys, so the tests check that order too.
Kept kept_of(const MergeResult& result) {
    Kept out;
    for (const KeptChange& k : result.kept) out.push_back({k.label, k.keys});
    return out;
}

// `user` is the input; `text`, `base` and `kept` are what the merge must give back.
struct MergeCase {
    const char* what;
    std::string user;
    std::string text;
    std::string base;
    Kept kept;
};

void expect_merge(const MergeCase& c) {
    const auto result = merge(c.user);
    // Guards the reads below. A failure leaves only this helper, so the caller's other cases still
    // run.
    ASSERT_TRUE(result.has_value()) << c.what;
    EXPECT_EQ(result->text, c.text) << c.what;
    EXPECT_EQ(result->base, c.base) << c.what;
    EXPECT_EQ(kept_of(*result), c.kept) << c.what;
}

TEST(Merge, a_file_with_the_current_bindings_needs_no_rewrite) {
    // Line endings, spacing, comments, key order, the part after a header's colon and an empty
    // section don't matter. The third text even has Q's two lines swapped. With tap_ms = 90 the
    // user shares 7 of the current default's 8 bindings but only 2 with a past one, so the current
    // text is the base and there is nothing to update.
    const std::string cases[] = {
        CURRENT,
        CURRENT_LF,
        "[foot]\nLCtrl = DUCK   # crouch\nQ=PEEK\nSpace =  JUMP\nW = MOVE_UP\nQ = COVER\n"
        "[car : x]\nW = VEH_ACCELERATE\n[options]\nquarn = off\ntap_ms = 120\n[notes]\n# mine\n",
        // one value changed: the base is the current text and merging changes nothing more
        with(CURRENT, {{"tap_ms = 120", "tap_ms = 90"}}),
        // the runtime reads a repeated section as one
        with(CURRENT_LF, {{"LCtrl = DUCK\n", "\n[foot]\nLCtrl = DUCK\n"}}),
    };
    for (const std::string& user : cases) EXPECT_EQ(merge(user), std::nullopt) << user;
}

TEST(Merge, the_base_is_the_best_scoring_candidate_and_ties_go_to_the_earlier) {
    // Texts without bindings score 0 everywhere, so the first candidate wins. PAST_2 scores 5
    // against both past versions and 2 against the current one (W and Space). In the last text
    // only Q = COVER matches, and only in the current default, which wins by 1 to 0.
    const std::pair<std::string, std::string> cases[] = {
        {"", "001-aaaaaaa.ini"},
        {"# no bindings at all\n[foot]\n", "001-aaaaaaa.ini"},
        {PAST_2, "001-aaaaaaa.ini"},
        {"[foot]\nW = MOVE_UP\nSpace = JUMP\n", "001-aaaaaaa.ini"},  // every candidate scores 2
        {"[foot]\nQ = COVER\n[car]\nW = VEH_BRAKE\n", "current"},
    };
    for (const auto& [user, base] : cases) {
        const auto result = merge(user);
        ASSERT_TRUE(result.has_value()) << user;
        EXPECT_EQ(result->base, base) << user;
    }
}

TEST(Merge, an_untouched_old_default_or_an_empty_file_becomes_the_new_defaults) {
    // The PAST_2 text also reports 001 as its base, and the CRLF input still gives LF output.
    for (const std::string& user : {PAST_1_CRLF, PAST_2, std::string()}) {
        expect_merge({"untouched", user, CURRENT_LF, "001-aaaaaaa.ini", {}});
    }
}

TEST(Merge, keeps_the_users_changes_where_the_defaults_have_them) {
    // A key counts as changed when its lines differ from the base's, and then all the user's lines
    // for it replace the defaults' lines. In the third case Q becomes ROLL and LEAN at the place
    // of COVER, and PEEK goes. C = DUCK is as in the base, so it is dropped along with the
    // defaults' own. Reported keys are sorted, whatever their order in the text: Z then B in the
    // file, but B, Z in the report.
    const MergeCase cases[] = {
        {"a value both sides changed: the user's line with its comment stands in the defaults' place",
         with(PAST_1, {{"tap_ms = 100", "tap_ms = 90   # faster"}}),
         with(CURRENT_LF, {{"tap_ms = 120", "tap_ms = 90   # faster"}}),
         "001-aaaaaaa.ini",
         {{"options", {"tap_ms"}}}},
        {"a key the user deleted stays deleted",
         with(PAST_1, {{"Space = JUMP\n", ""}}),
         with(CURRENT_LF, {{"Space = JUMP\n", ""}}),
         "001-aaaaaaa.ini",
         {{"foot", {"Space"}}}},
        {"all lines of a changed key stand together at the defaults' first line for it",
         with(PAST_1, {{"Space = JUMP\n", "Q = ROLL\nSpace = JUMP\n"},
                       {"C = DUCK\n", "C = DUCK\nW = SPRINT    # double tap\nQ = LEAN\n"}}),
         with(CURRENT_LF, {{"W = MOVE_UP\nQ = COVER\n", "W = MOVE_UP\nW = SPRINT    # double tap\nQ = ROLL\nQ = LEAN\n"},
                           {"Q = PEEK\n", ""}}),
         "001-aaaaaaa.ini",
         {{"foot", {"Q", "W"}}}},
        {"added keys go to the section's end in the user's order, before its blank lines",
         with(PAST_1, {{"C = DUCK\n", "C = DUCK\nZ = ZOOM\nB = BRAKE\n"}}),
         with(CURRENT_LF, {{"Q = PEEK\n", "Q = PEEK\nZ = ZOOM\nB = BRAKE\n"}}),
         "001-aaaaaaa.ini",
         {{"foot", {"B", "Z"}}}},
        {"a binding added to the preamble is reported under (top)",
         with(PAST_1, {{"# first release\n", "# first release\nDebug = on\n"}}),
         with(CURRENT_LF, {{"# current release\n", "# current release\nDebug = on\n"}}),
         "001-aaaaaaa.ini",
         {{"(top)", {"Debug"}}}},
        {"a section the base lacks: every user key there counts as changed",
         PAST_1 + "[car : vehicle]\nW = VEH_BRAKE\n",
         with(CURRENT_LF, {{"W = VEH_ACCELERATE", "W = VEH_BRAKE"}}),
         "001-aaaaaaa.ini",
         {{"car", {"W"}}}},
        {"a key retyped in other letter case is one key removed and one added",
         with(PAST_1, {{"W = MOVE_UP", "w = MOVE_UP"}}),
         with(CURRENT_LF, {{"W = MOVE_UP\n", ""}, {"Q = PEEK\n", "Q = PEEK\nw = MOVE_UP\n"}}),
         "001-aaaaaaa.ini",
         {{"foot", {"W", "w"}}}},
    };
    for (const MergeCase& c : cases) expect_merge(c);
}

TEST(Merge, sections_the_defaults_lack_are_kept_whole_only_when_they_are_the_users) {
    // The base decides whose section it is. [old] with X = THING equals the base and goes; with X
    // = OTHER it differs and is kept. [mine] isn't in the base, so it is the user's. Reports name
    // the section as a whole, not its keys.
    const MergeCase cases[] = {
        {"a section only the user has is appended after a blank line",
         PAST_1 + "[mine : foot]\nM = MELEE   # mine\n",
         CURRENT_LF + "\n[mine : foot]\nM = MELEE   # mine\n",
         "001-aaaaaaa.ini",
         {{"mine", {"(whole section)"}}}},
        {"a dropped section the user changed is appended whole",
         with(PAST_1, {{"X = THING", "X = OTHER"}}),
         CURRENT_LF + "\n[old]\nX = OTHER\n",
         "001-aaaaaaa.ini",
         {{"old", {"(whole section)"}}}},
        {"a dropped section the user left alone goes", PAST_1, CURRENT_LF, "001-aaaaaaa.ini", {}},
    };
    for (const MergeCase& c : cases) expect_merge(c);
}

// The runtime reads "[Foot]" as a section of its own, which no state uses;
// folding it into [foot] would make its bindings live after an update.
TEST(Merge, a_header_in_other_letter_case_stays_a_section_of_its_own) {
    // The user has no [foot] left, yet the defaults' [foot] comes through complete and isn't
    // reported. Keys count as deleted only in a section the user's file still has.
    expect_merge({"[Foot]",
                  with(PAST_1, {{"[foot]", "[Foot]"}}),
                  CURRENT_LF + "\n[Foot]\nW = MOVE_UP\nSpace = JUMP\nC = DUCK\n",
                  "001-aaaaaaa.ini",
                  {{"Foot", {"(whole section)"}}}});
}

// The runtime joins a repeated section into its first one, a later line for a
// key replacing an earlier one; the merge must carry those lines, in order.
TEST(Merge, lines_of_a_repeated_section_take_part_in_order) {
    // Space has JUMP and DUCK against the base's JUMP, so it is changed and both lines stand
    // together. DUCK must stay second, as the later line is the one that takes effect.
    expect_merge({"later [foot]",
                  PAST_1 + "[foot]\nF = ENTER\nSpace = DUCK\n",
                  with(CURRENT_LF, {{"Space = JUMP\n", "Space = JUMP\nSpace = DUCK\n"},
                                    {"Q = PEEK\n", "Q = PEEK\nF = ENTER\n"}}),
                  "001-aaaaaaa.ini",
                  {{"foot", {"F", "Space"}}}});
}

TEST(Merge, a_repeated_section_only_the_user_has_keeps_every_header) {
    // Each header is put back with a blank line before it, but the report has a single entry for
    // the name.
    expect_merge({"two [mine]",
                  PAST_1 + "[mine]\nM = MELEE\n[mine : foot]\nN = NEXT\n",
                  CURRENT_LF + "\n[mine]\nM = MELEE\n\n[mine : foot]\nN = NEXT\n",
                  "001-aaaaaaa.ini",
                  {{"mine", {"(whole section)"}}}});
}

TEST(Merge, compare_bindings_looks_at_bindings_per_section_only) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // Repeats count, so one W = A differs from two. A section without bindings equals a missing
    // one, and a binding above the first header is not the same as one inside a section.
    const Case cases[] = {
        {"[foot]\nW = A\nS = B   # x\n", "# c\r\n[foot : p]\r\nS=B\r\n\r\nW =  A\r\n", true},
        {"[foot]\nW = A\n[empty]\n# nothing\n", "[foot]\nW = A\n", true},
        {"[foot]\nW = A\n[foot]\nS = B\n", "[foot]\nS = B\nW = A\n", true},
        {"[foot]\nW = A\n", "[foot]\nW = B\n", false},
        {"[foot]\nW = A\n", "[foot]\nW = A\nW = A\n", false},
        {"[foot]\nW = A\n[car]\nW = C\n", "[foot]\nW = A\n", false},
        {"[Foot]\nW = A\n", "[foot]\nW = A\n", false},
        {"W = A\n", "[x]\nW = A\n", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compare_bindings(parse_ini(c.a), parse_ini(c.b)), c.same) << c.a << "|" << c.b;
        // Run both ways round, so that a binding found on one side only is noticed whichever side
        // it is on.
        EXPECT_EQ(compare_bindings(parse_ini(c.b), parse_ini(c.a)), c.same) << c.b << "|" << c.a;
    }
}

TEST(Merge, score_counts_the_users_lines_the_candidate_shares) {
    // A line counts as often as both sides have it: in [foot] W = A gives min(2, 1) = 1 and S
    // gives 0, in [car] W = A gives min(1, 2) = 1, so 2 in all. [boat] adds nothing, as the user
    // lacks it.
    EXPECT_EQ(score_match(parse_ini("[foot]\nW = A\nW = A\nS = B\n[car]\nW = A\n"),
                          parse_ini("[foot]\nW = A\nS = C\n[car]\nW = A\nW = A\n[boat]\nW = A\n")),
              2u);
    // A repeated section is joined before counting, so both W lines find a match.
    EXPECT_EQ(score_match(parse_ini("[foot]\nW = A\n[foot]\nW = A\n"), parse_ini("[foot]\nW = A\nW = A\n")), 2u);
    EXPECT_EQ(score_match(parse_ini("P = 1\n"), parse_ini("P = 1\n[x]\nP = 1\n")), 1u);
}

TEST(Merge, changed_keys_count_repeats_and_a_missing_base) {
    const std::vector<std::string> user = {"W = A", "W = A", "S = B", "D = C"};
    const IniDocument base = parse_ini("[s]\nW = A\nS = B\nQ = E\n");
    // Index 1 is [s], because index 0 holds the lines above the first header even when there are
    // none. W is there twice against once, D is new and Q was deleted; S is equal and stays out.
    EXPECT_EQ(find_changed_keys(user, &base.sections[1]), (ChangedKeys{"D", "Q", "W"}));
    // Without a base each user key is a change. W is listed once despite its two lines, and Q
    // can't appear since nothing says it ever existed.
    EXPECT_EQ(find_changed_keys(user, nullptr), (ChangedKeys{"D", "S", "W"}));
}

TEST(Merge, the_shipped_tables_merge_against_the_current_default) {
    EXPECT_EQ(merge_bindings(current_default_ini()), std::nullopt);
    const auto fresh = merge_bindings("");
    ASSERT_TRUE(fresh.has_value());
    // An empty file scores 0 against every candidate and ties go to the earlier, so this expects
    // no past version ahead of the current one in the shipped tables.
    EXPECT_EQ(fresh->base, "current");
    EXPECT_TRUE(fresh->kept.empty());
    std::string without_cr(current_default_ini());
    // The merged text has LF only, so CRs are taken out before comparing.
    std::erase(without_cr, '\r');
    EXPECT_EQ(fresh->text, without_cr);
}

}  // namespace
}  // namespace mx::installer
