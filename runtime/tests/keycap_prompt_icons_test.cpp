// The four prompt redirects over the game's icon list: each row gives the
// settings and hints, the game's answer, and what the list, the result and
// the log hold afterwards. The lock is free after every row.
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/seen_markers.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/tests/keycap_redirect_fixture.h"

namespace mx::keycaps {
namespace {


struct KeycapPromptIcons : testing::KeycapRedirectTest {};

// The count follows from the number of icons given, which must not exceed what the array holds.
GameIconList list_of(std::initializer_list<std::uint32_t> icons, std::uint32_t tag = 0) {
    GameIconList l{};
    std::uint32_t i = 0;
    for (std::uint32_t icon : icons) l.icons[i++] = icon;
    l.count = i;
    l.tag = tag;
    return l;
}

// The count may have been changed by the code under test; the limit of six keeps a bad one from
// reading past the sixth slot.
std::vector<std::uint32_t> icons_of(const GameIconList& l) {
    return std::vector<std::uint32_t>(l.icons, l.icons + std::min<std::uint32_t>(l.count, 6));
}

struct TokenCase {
    const char* name;
    const char* ini;
    std::uint8_t amount_follow_move;
    const char* token;  // null: none
    std::vector<std::uint32_t> game;
    // The game's own answer, handed to the redirect. It comes back unchanged unless the redirect
    // puts icons into the list itself, which turns false into true.
    bool stock;
    std::vector<std::uint32_t> want;
    // Stays 0 when icons are replaced in place or left alone. It is 5 when the redirect fills an
    // empty list or writes the amount group.
    std::uint32_t want_tag;
    bool want_result;
    // Compared whole and in order: the resolver's line comes before the one about the icons.
    std::vector<std::string> want_lines;
};

// The resolver's own line for a new token.
#define RESOLVED "keycaps: token ~INPUT_JUMP~ (JUMP) in foot -> key H, icon Some(1007)"

// H is the eighth letter, so its key cap is 1000 + 7 = 1007, and this replaces the game's 7. Two
// equal icons are each replaced and the count stays 2; two different ones may mean two buttons, so
// they stay. The amount row shows the two MOVE_LR keys, A and D, as 1000 and 1003.
const TokenCase TOKEN_CASES[] = {
    {"one_icon_becomes_the_key_cap", "[foot]\nH = JUMP\n", 0, "~INPUT_JUMP~", {7}, true, {1007}, 0, true, {RESOLVED}},
    {"an_empty_list_is_filled", "[foot]\nH = JUMP\n", 0, "~INPUT_JUMP~", {}, false, {1007}, 5, true, {RESOLVED}},
    {"two_equal_icons", "[foot]\nH = JUMP\n", 0, "~INPUT_JUMP~", {12, 12}, true, {1007, 1007}, 0, true,
     {RESOLVED, "keycaps: token ~INPUT_JUMP~ (JUMP): 2 icons [12, 12] -> 1007 each"}},
    {"two_different_icons", "[foot]\nH = JUMP\n", 0, "~INPUT_JUMP~", {12, 13}, true, {12, 13}, 0, true,
     {RESOLVED, "keycaps: token ~INPUT_JUMP~ (JUMP): 2 icons [12, 13], different buttons: left as they are"}},
    {"an_unbound_action_stays", "", 0, "~INPUT_JUMP~", {7}, true, {7}, 0, true,
     {"keycaps: token ~INPUT_JUMP~ (JUMP) in foot -> key -, icon None"}},
    {"the_amount_group_with_the_screen_open", "[foot]\nA = MOVE_LR*-1\nD = MOVE_LR\n", 3, "~INPUTHC_0x7f725989~",
     {8, 9}, true, {1000, 1003}, 5, true, {}},
    {"a_special_token_with_a_true_answer", "", 0, "~INPUTHC_0x11e33690~", {8, 9}, true, {8, 9}, 0, true,
     {"keycaps: token ~INPUTHC_0x11e33690~ (resolver): no keycap rule; the game found true, icons [8, 9]"}},
    {"a_special_token_without_icons", "", 0, "~INPUTHC_0x11e33690~", {}, false, {2009}, 5, true,
     {"keycaps: token ~INPUTHC_0x11e33690~ (resolver): no keycap rule; the game found false; given group icon 2009"}},
    {"no_token_keeps_the_list", "[foot]\nH = JUMP\n", 0, nullptr, {7}, false, {7}, 0, false, {}},
};

TEST_F(KeycapPromptIcons, TokenResolver) {
    for (const TokenCase& c : TOKEN_CASES) {
        SCOPED_TRACE(c.name);
        // Each row needs an empty log: RESOLVED is expected again in later rows, although a token
        // gets this line only when it is new.
        reset_redirects();
        publish(c.ini, STATE_FOOT);
        controls::PROMPT_HINTS.amount_follow_move.store(c.amount_follow_move);
        GameIconList list = list_of({});
        for (std::uint32_t icon : c.game) list.icons[list.count++] = icon;
        const bool result = rewrite_token_icons(c.token ? addr(c.token) : 0, addr(&list), c.stock);
        EXPECT_EQ(result, c.want_result);
        EXPECT_EQ(icons_of(list), c.want);
        EXPECT_EQ(list.tag, c.want_tag);
        EXPECT_EQ(lines(), c.want_lines);
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
}

TEST_F(KeycapPromptIcons, TokenResolverWithTheLockHeldOnlyRemaps) {
    publish("[foot]\nH = JUMP\nI = MOVE_UD*-1\n", STATE_FOOT);
    ICON_REMAP.ids[0].store(1008);  // 12, the stick's up, shows I
    GameIconList list = list_of({12});
    {
        // Held by this same thread, so a redirect that waited for the lock would never return.
        SpinGuard held(keycap_state_lock);
        EXPECT_TRUE(rewrite_token_icons(addr("~INPUT_JUMP~"), addr(&list), true));
    }
    // 1007 here would mean that the token had been resolved in spite of the held lock. The remap
    // ids are atomic and can be read without it.
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{1008}));
}

// The redirect takes the frame tick and the pool's read stamp as the frame
// thread and the action-value redirect last stored them.
TEST_F(KeycapPromptIcons, TheDownPromptShowsThePoolPowerKeyWhileTheGameReadsThePoolRecord) {
    struct Case {
        const char* what;
        // The age of the read decides: 120 - 100 = 20 ticks is recent enough for P (1015), while
        // 300 - 100 = 200 is too old and leaves S (1018). A stamp of 0 counts as never read.
        std::uint32_t tick, pool_read_tick;
        std::uint32_t icon;
    } cases[] = {
        {"read 20 ticks ago", 120, 100, 1015},
        {"never read", 120, 0, 1018},
        {"read 200 ticks ago", 300, 100, 1018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reset_redirects();
        publish("[foot]\nP = MINIGAME_POOL_SET_POWER\nS = MOVE_DOWN_ONLY\n", STATE_FOOT);
        controls::FRAME_DRIVER.tick.store(c.tick);
        controls::SEEN_MARKERS.pool.tick.store(c.pool_read_tick);
        GameIconList list = list_of({13});
        EXPECT_TRUE(rewrite_token_icons(addr("~INPUT_MOVE_DOWN_ONLY~"), addr(&list), true));
        EXPECT_EQ(icons_of(list), std::vector<std::uint32_t>{c.icon});
    }
    // Both cells are global, so they are set back for the tests that follow.
    controls::FRAME_DRIVER.tick.store(0);
    controls::SEEN_MARKERS.pool.tick.store(0);
}

TEST_F(KeycapPromptIcons, TriggerTokensStampThePromptTime) {
    publish("", STATE_FOOT, false);
    // The counter runs at 10,000,000 per second here, so this value becomes the 5000 ms expected
    // below.
    win.performance_counter = 50'000'000;  // 5 s
    GameIconList list = list_of({9});
    // Published without an icon library, so the stamp must not depend on a key cap being written.
    // The answer is of no interest here.
    rewrite_token_icons(addr("~INPUT_SCRIPT_LT~"), addr(&list), true);
    EXPECT_EQ(controls::PROMPT_HINTS.trigger_prompt_ms.load(), 5000u);
    EXPECT_FALSE(keycap_state_lock.is_locked());
}

TEST_F(KeycapPromptIcons, IconSourceAnswersOneAfterWritingAKeyCap) {
    publish("[foot]\nH = JUMP\n", STATE_FOOT);
    GameIconList list = list_of({7, 7, 7});
    // The third argument is the game's own count. Unlike the token resolver, which keeps the
    // number of icons, this redirect folds all three into a single key cap and answers 1 for it.
    EXPECT_EQ(rewrite_icon_source(addr("INPUT_JUMP"), addr(&list), 3), 1);
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{1007}));
    EXPECT_EQ(list.tag, 5u);
    EXPECT_EQ(lines(), (std::vector<std::string>{"keycaps: token INPUT_JUMP (JUMP) in foot -> key H, icon Some(1007)",
                                                 "keycaps: icon source INPUT_JUMP (JUMP): the game's icons [7, 7, 7] -> 1007"}));
    EXPECT_FALSE(keycap_state_lock.is_locked());
}

TEST_F(KeycapPromptIcons, IconSourceReleasesTheLockWithoutALibrary) {
    // The state has a key for JUMP but no icon library, so no key cap can be written and 7 stays.
    // The lock has to be released on this path too.
    publish("[foot]\nH = JUMP\n", STATE_FOOT, false);
    GameIconList list = list_of({7});
    EXPECT_EQ(rewrite_icon_source(addr("INPUT_JUMP"), addr(&list), 1), 1);
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{7}));
    EXPECT_FALSE(keycap_state_lock.is_locked()) << "a later spinning redirect would wait for ever";
}

TEST_F(KeycapPromptIcons, PromptBuilderShowsPadGlyphsOnlyDuringTheBuild) {
    struct Case {
        const char* name;
        std::uint8_t playstation;
        std::vector<std::uint32_t> game, during;
    };
    // The PlayStation set adds 4000 to both icons: 12 becomes 4012 and 5 becomes 4005. The Xbox
    // set adds 3000 to 13 but leaves 5 as it is.
    const Case cases[] = {
        {"playstation", 1, {12, 5}, {4012, 4005}},
        {"xbox", 0, {5, 13}, {5, 3013}},
    };
    pad_glyphs.store(1);
    controls::PROMPT_HINTS.controller_prompts.store(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        controls::PROMPT_HINTS.playstation_pad.store(c.playstation);
        GameIconList list = list_of({});
        for (std::uint32_t icon : c.game) list.icons[list.count++] = icon;
        SavedIcons saved{};
        // The two calls form a pair: the first keeps the game's icons in saved and swaps the list,
        // the second puts them back from there. The second makes sense only after the first
        // returned true, hence the ASSERT.
        ASSERT_TRUE(rewrite_prompt_icons_before(addr(&list), saved));
        EXPECT_EQ(icons_of(list), c.during);
        rewrite_prompt_icons_after(addr(&list), saved);
        EXPECT_EQ(icons_of(list), c.game);
    }
}

TEST_F(KeycapPromptIcons, PromptBuilderUsesTheStateIconsAndLogsItsFirstPasses) {
    publish("", STATE_FOOT, false, {{7, 1007}});
    GameIconList list = list_of({7, 8});
    // The same list goes through every pass, so a failed restore would show up in the next one.
    // The last five passes lie beyond the log limit and must still swap the icons; only the lines
    // stop.
    for (std::uint32_t pass = 0; pass < PROMPT_LOG_LIMIT + 5; ++pass) {
        SavedIcons saved{};
        ASSERT_TRUE(rewrite_prompt_icons_before(addr(&list), saved));
        EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{1007, 8}));
        rewrite_prompt_icons_after(addr(&list), saved);
    }
    const std::vector<std::string> got = lines();
    ASSERT_EQ(got.size(), PROMPT_LOG_LIMIT);
    EXPECT_EQ(got[0], "keycaps: prompt (foot) icons [7, 8] -> [1007, 8]");
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{7, 8}));

    // Held to the end of the test, so nothing below may wait for this lock.
    SpinGuard held(keycap_state_lock);
    SavedIcons saved{};
    EXPECT_FALSE(rewrite_prompt_icons_before(addr(&list), saved)) << "a busy lock passes the list unchanged";
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{7, 8}));
}

TEST_F(KeycapPromptIcons, ButtonIcons) {
    struct Case {
        const char* name;
        const char* ini;
        std::uint8_t azerty;
        // Signed, because a negative value can come in and must pass through unchanged.
        std::int32_t game;
        std::int32_t want;
    };
    // Key caps: W is 1022, Z is 1025.
    const Case cases[] = {
        {"a_negative_icon_stays", "", 0, -1, -1},
        {"no_state_icon_remaps", "", 0, 9, 9},
        {"the_state_icon", "[foot]\n", 0, 7, 1022},
        {"w_holding_the_wheel_level_layer", "[lvl : -]\nWheelUp = level:+0.1\n[foot]\nW = layer:lvl\n", 0, 7, 2002},
        {"z_with_azerty_glyphs", "[lvl : -]\nWheelUp = level:+0.1\n[foot]\nZ = layer:lvl\n", 1, 8, 2010},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_redirects();
        publish(c.ini, STATE_FOOT, true, {{7, 1022}, {8, 1025}});
        azerty_glyphs.store(c.azerty);
        EXPECT_EQ(rewrite_button_icons(0x2A, c.game), c.want);
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
}

TEST_F(KeycapPromptIcons, ButtonIconLinesAreBounded) {
    publish("", STATE_FOOT, true, {{7, 1022}});
    // 70 has to stay above BUTTON_LOG_LIMIT, or the limit is never reached and the size check
    // fails.
    for (int i = 0; i < 70; ++i) rewrite_button_icons(0x2A, 7);
    const std::vector<std::string> got = lines();
    // The one extra line is the "button list" line, which does not count towards the limit of the
    // "button icon" lines.
    ASSERT_EQ(got.size(), BUTTON_LOG_LIMIT + 1);
    EXPECT_EQ(got[0], "keycaps: button list 7 (input 0x2a) in foot -> 1022");
    EXPECT_EQ(got[1], "keycaps: button icon 7 (input 0x2a) in foot -> 1022");
}

TEST_F(KeycapPromptIcons, ATokenEndingBeforeAnUnreadablePageIsReadAndOneRunningIntoItIsNot) {
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    // The second page becomes unreadable, so reading even one byte past the first page would
    // fault.
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // Ten letters and the closing zero are 11 bytes, so the text ends on the last readable byte. A
    // reader that fetched a fixed block would run into the second page.
    std::memcpy(pages + page - 11, "INPUT_JUMP", 11);
    const std::optional<TokenText> text = read_token_text(addr(pages + page - 11));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->view(), "INPUT_JUMP");
    // No closing zero fits before the page ends. The reader must answer with nothing instead of a
    // partial text or a crash.
    std::memcpy(pages + page - 4, "INPU", 4);
    EXPECT_FALSE(read_token_text(addr(pages + page - 4)));
    munmap(pages, 2 * page);
}

// The byte 0xFF can never occur in UTF-8, so it becomes U+FFFD, the three bytes EF BF BD. Of the
// 100 letters in the last row the first 96 are kept and the text still counts as read.
TEST_F(KeycapPromptIcons, ATokenTextKeepsValidBytesAndReplacesBadOnesAtNinetySixBytes) {
    struct Case {
        // In the row with the bad byte, J directly after \xFF is no hex digit and ends the escape.
        // A letter from A to F there would become part of it.
        std::string game, want;
    } cases[] = {
        {"~INPUT_JUMP~", "~INPUT_JUMP~"},
        {"INPUT_\xFFJUMP", "INPUT_\xEF\xBF\xBDJUMP"},
        {std::string(100, 'A'), std::string(96, 'A')},
    };
    for (const Case& c : cases) {
        const std::optional<TokenText> text = read_token_text(addr(c.game.c_str()));
        ASSERT_TRUE(text);
        EXPECT_EQ(text->view(), c.want);
    }
}

}  // namespace
}  // namespace mx::keycaps
