// Rows 2-9 of the key-cap set-up end to end: the shipped shims at the
// redirected sites of the fake image, in front of stock functions that record
// what reached them (every integer, float and stack argument the redirect does
// not name) and answer what the row presets. Each row enters its sites the way
// the game's code does and checks the stock call, the answer and the game's
// record; the key-cap lock is free after every row.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "controls/exchange/prompt_hints.h"
#include "runtime/keycaps/hint_gauge_icons.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/keycaps/state.h"
#include "runtime/tests/keycap_start_fixture.h"
#include "standin/keycap_prompt_game.h"

namespace mx::keycaps {
namespace {

using namespace standin;

// The player is in a menu (no player in the fake image): K accepts there, H
// jumps on foot.
constexpr const char* INI = "[menu]\nK = FRONTEND_ACCEPT\n[foot]\nH = JUMP\n";
constexpr std::uint32_t CAP_H = 1007, CAP_K = 1010;
constexpr std::uint32_t PAD_A = 30, STICK_UP = 12, STICK_DOWN = 13;
constexpr std::uint32_t JUMP_HASH = input_action_hash("INPUT_JUMP");

StandinIconList icon_list(std::initializer_list<std::uint32_t> icons, std::uint32_t tag = 0) {
    StandinIconList l{};
    for (std::uint32_t icon : icons) l.icons[l.count++] = icon;
    l.tag = tag;
    return l;
}
std::vector<std::uint32_t> icons_of(const StandinIconList& l) {
    return {l.icons, l.icons + std::min<std::uint32_t>(l.count, 6)};
}

using testing::Threads;

struct KeycapShims : testing::KeycapStartTest {
    // As after the controls start: the file threads run.
    void SetUp() override { begin(Threads::Running); }
    std::vector<std::string> set_up_lines;

    // The key caps set up afresh over INI, run as `threads` says.
    void begin(Threads threads) {
        reset_stock_rows();
        reset_hint_marks_for_test();
        reset_hint_rebuild_for_test();
        prepare_threads(threads);
        KeycapStartTest::SetUp();
        h.win.tick = 10'000;
        h.put_file("marlinox.ini", INI);
        // The library's bytes name both extra glyph sets.
        h.put_file("input_icons_marlinox.gfx", std::string("GFX\x2a") + "Main_Button_4030 Main_Button_5012");
        set_up_keycaps(image());
        place_prompt_game(*h.image);
        start_file_threads();
        set_up_lines = lines();
        clear_lines();
    }
    // Once per way the key caps run.
    template <class Body>
    void each_mode(Body body) {
        for (Threads threads : {Threads::None, Threads::Running}) {
            SCOPED_TRACE(testing::mode_name(threads));
            begin(threads);
            body();
        }
    }

    void TearDown() override {
        reset_stock_rows();
        reset_hint_marks_for_test();
        reset_hint_rebuild_for_test();
        KeycapStartTest::TearDown();
    }
    // What the game's rebuild of a hint gets from the token resolver.
    std::vector<std::uint32_t> icons_rebuilt(const char* text) {
        g_stock[STOCK_TOKEN_RESOLVER].writes_list = true;
        g_stock[STOCK_TOKEN_RESOLVER].list = icon_list({PAD_A});
        g_stock[STOCK_TOKEN_RESOLVER].answer = 1;
        StandinIconList list{};
        EXPECT_TRUE(enter_token_resolver(image(), BRANCH_TOKEN_RESOLVER_1, text, &list));
        return icons_of(list);
    }
    void controller_prompts(bool playstation) {
        controls::PROMPT_HINTS.controller_prompts.store(1);
        controls::PROMPT_HINTS.playstation_pad.store(playstation ? 1 : 0);
    }
    // Every row: the stock function ran once more, with the game's values in
    // the places the redirect leaves alone, and the lock is free again.
    void expect_stock_call(StockIndex row, int calls, std::uint32_t words, std::uint32_t reals, std::uint32_t singles) {
        EXPECT_EQ(g_stock[row].calls, calls);
        EXPECT_EQ(check_places(g_stock[row], words, reals, singles), "");
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
};

constexpr std::uint32_t P1 = 1, P2 = 2, P3 = 4, P4 = 8;  // argument places 1-4

TEST_F(KeycapShims, the_set_up_redirected_every_row_to_its_shim) {
    ASSERT_FALSE(set_up_lines.empty());
    EXPECT_EQ(set_up_lines.back(),
              std::string("hooks: UI file lookup redirected, prompt icons redirected, token resolver "
                                       "redirected, icon source redirected, hint update redirected, button icons "
                                       "redirected, gauge icons redirected"));
}

TEST_F(KeycapShims, prompt_builder_sees_key_caps_during_its_call_and_the_game_keeps_its_icons) {
    struct Case {
        const char* what;
        int pad;  // -1 keyboard prompts, 0 Xbox pad, 1 PlayStation pad
        std::vector<std::uint32_t> seen;
    } cases[] = {
        {"keyboard", -1, {CAP_K, STICK_UP}},
        {"Xbox pad", 0, {PAD_A, 3000 + STICK_UP}},
        {"PlayStation pad", 1, {4000 + PAD_A, 4000 + STICK_UP}},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.pad >= 0) controller_prompts(c.pad == 1);
        g_stock[STOCK_PROMPT_ICONS].answer = 0x1234;
        StandinIconList list = icon_list({PAD_A, STICK_UP});
        EXPECT_EQ(enter_prompt_icons(image(), &list), 0x1234u);
        expect_stock_call(STOCK_PROMPT_ICONS, ++calls, P1, P3, P4);
        EXPECT_EQ(icons_of(g_stock[STOCK_PROMPT_ICONS].list_seen), c.seen);
        EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{PAD_A, STICK_UP}));
    }
}

TEST_F(KeycapShims, token_resolver_answers_the_key_cap_at_both_sites) {
    struct Case {
        KeycapBranch site;
        StandinIconList game;
        bool stock;
        std::vector<std::uint32_t> list;
        std::uint32_t tag;
    } cases[] = {
        {BRANCH_TOKEN_RESOLVER_1, icon_list({STICK_UP}), true, {CAP_H}, 0},
        {BRANCH_TOKEN_RESOLVER_2, icon_list({}), false, {CAP_H}, 5},
    };
    int calls = 0;
    const char* token = "~INPUT_JUMP~";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.site);
        g_stock[STOCK_TOKEN_RESOLVER].writes_list = true;
        g_stock[STOCK_TOKEN_RESOLVER].list = c.game;
        g_stock[STOCK_TOKEN_RESOLVER].answer = c.stock;
        StandinIconList list = icon_list({9, 9, 9});
        EXPECT_TRUE(enter_token_resolver(image(), c.site, token, &list));
        expect_stock_call(STOCK_TOKEN_RESOLVER, ++calls, P1, 0, P4);
        EXPECT_EQ(g_stock[STOCK_TOKEN_RESOLVER].ints[1], reinterpret_cast<std::uintptr_t>(token));
        EXPECT_EQ(icons_of(list), c.list);
        EXPECT_EQ(list.tag, c.tag);
    }
}

TEST_F(KeycapShims, icon_source_through_its_slot_answers_one_key_cap_with_eleven_arguments_kept) {
    g_stock[STOCK_ICON_SOURCE].writes_list = true;
    g_stock[STOCK_ICON_SOURCE].list = icon_list({7, 7, 7});
    g_stock[STOCK_ICON_SOURCE].answer = 3;
    StandinIconList list = icon_list({});
    EXPECT_EQ(enter_icon_source(image(), "INPUT_JUMP", &list), 1);
    expect_stock_call(STOCK_ICON_SOURCE, 1, P1, P3, 0);
    EXPECT_EQ(icons_of(list), (std::vector<std::uint32_t>{CAP_H}));
    EXPECT_EQ(list.tag, 5u);
    EXPECT_EQ(lines_starting("keycaps: icon source"),
              std::vector<std::string>{"keycaps: icon source INPUT_JUMP (JUMP): the game's icons [7, 7, 7] -> 1007"});
}

TEST_F(KeycapShims, hint_update_keeps_its_answer_and_asks_the_game_to_rebuild_a_hint_without_icons) {
    g_stock[STOCK_HINT_UPDATE].answer = 0x4242;
    StandinHint hint{};
    hint.text = "~INPUT_JUMP~";
    const auto at = reinterpret_cast<std::uint64_t>(&hint);
    EXPECT_EQ(enter_hint_update(image(), &hint), 0x4242u);
    expect_stock_call(STOCK_HINT_UPDATE, 1, P3, P4, P2);
    EXPECT_EQ(g_stock[STOCK_HINT_UPDATE].ints[0], at);
    ASSERT_EQ(g_rebuild_count, 2);
    EXPECT_EQ(g_rebuilds[0].hint, at);
    EXPECT_EQ(g_rebuilds[0].flag, 0x400u);
    EXPECT_EQ(g_rebuilds[1].hint, at);
    EXPECT_EQ(g_rebuilds[1].flag, 0x200u);
    EXPECT_EQ(lines(), std::vector<std::string>{"keycaps: hint ~INPUT_JUMP~ has no icons; marked for rebuild"});

    // A rebuild already asked for: the hint is left to the game.
    hint.flags = 0x600;
    EXPECT_EQ(enter_hint_update(image(), &hint), 0x4242u);
    EXPECT_EQ(g_rebuild_count, 2);
}

// The game built the hint's key cap and the button list's once; a save of
// marlinox.ini reaches both within a check of the settings.
TEST_F(KeycapShims, after_a_save_a_hint_with_a_key_cap_is_rebuilt_and_a_button_list_shows_the_new_key) {
    constexpr std::uint32_t CAP_J = 1009;
    each_mode([&] {
        StandinHint hint{};
        hint.text = "~INPUT_FRONTEND_ACCEPT~";
        hint.flags = 0x2;  // built with its icon
        hint.icon_count = 1;
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), static_cast<std::int32_t>(CAP_K));
        enter_hint_update(image(), &hint);
        EXPECT_EQ(g_rebuild_count, 0) << "a hint with its key cap is left alone";

        h.put_file("marlinox.ini", "[menu]\nJ = FRONTEND_ACCEPT\n[foot]\nH = JUMP\n");
        pass_ms(250);
        const std::uint64_t saved_at = h.win.tick;
        enter_hint_update(image(), &hint);  // the first redirect past the save
        ASSERT_EQ(g_rebuild_count, 2);
        EXPECT_EQ(g_rebuilds[0].flag, 0x400u);
        EXPECT_EQ(g_rebuilds[1].flag, 0x200u);

        // The game's rebuild asks for the hint's icons again: J's key cap.
        EXPECT_EQ(icons_rebuilt(hint.text), std::vector<std::uint32_t>{CAP_J});
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_2, 0x3F), static_cast<std::int32_t>(CAP_J));

        // Frame by frame: the hint counts as changing for a second after the
        // save and is rebuilt once more as that second ends, then left alone.
        std::vector<std::uint64_t> rebuilt_after_ms;
        int count = g_rebuild_count;
        for (std::uint64_t t = 16; t <= 2000; t += 16) {
            set_tick(saved_at + t);
            enter_hint_update(image(), &hint);
            if (g_rebuild_count != count) rebuilt_after_ms.push_back(t);
            count = g_rebuild_count;
        }
        ASSERT_EQ(rebuilt_after_ms.size(), 1u) << ::testing::PrintToString(rebuilt_after_ms);
        EXPECT_GE(rebuilt_after_ms[0], 1000u);
        EXPECT_LT(rebuilt_after_ms[0], 1016u);
        EXPECT_EQ(g_rebuild_count, 4) << "one rebuild asks for both flags";
        EXPECT_FALSE(keycap_state_lock.is_locked());
    });
}

// Nothing else draws: the button list alone follows the save.
TEST_F(KeycapShims, a_button_list_alone_follows_a_save) {
    each_mode([&] {
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), static_cast<std::int32_t>(CAP_K));
        h.put_file("marlinox.ini", "[menu]\nJ = FRONTEND_ACCEPT\n");
        pass_ms(250);
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), 1009);
    });
}

// A list the game builds once keeps the key it got: after a save and a
// quiet spell without any prompt, the first one built shows the saved key.
TEST_F(KeycapShims, after_a_save_and_five_quiet_seconds_the_first_button_list_shows_the_saved_key) {
    each_mode([&] {
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), static_cast<std::int32_t>(CAP_K));
        pass_ms(300);
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), static_cast<std::int32_t>(CAP_K))
            << "a check before the save";
        pass_ms(100);
        h.put_file("marlinox.ini", "[menu]\nJ = FRONTEND_ACCEPT\n");
        for (int ms = 0; ms < 5000; ms += 16) pass_ms(16);
        EXPECT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), 1009);
    });
}

// Prompts are drawn in every frame; a button list built at any frame from a
// second after the save on shows the saved key.
TEST_F(KeycapShims, while_prompts_are_drawn_a_button_list_shows_the_saved_key_within_a_second_of_the_save) {
    each_mode([&] {
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        auto frame = [&] {
            pass_ms(16);
            StandinIconList list = icon_list({PAD_A});
            enter_prompt_icons(image(), &list);
        };
        for (int f = 0; f < 40; ++f) frame();
        h.put_file("marlinox.ini", "[menu]\nJ = FRONTEND_ACCEPT\n");
        const std::uint64_t saved_at = h.win.tick;
        std::uint64_t shown_after = 0;
        for (int f = 0; f < 125 && shown_after == 0; ++f) {
            frame();
            if (enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F) == 1009) shown_after = h.win.tick - saved_at;
        }
        EXPECT_NE(shown_after, 0u) << "the saved key never showed";
        EXPECT_LE(shown_after, 1000u);
    });
}

TEST_F(KeycapShims, button_icon_answers_the_state_s_key_cap_at_both_sites) {
    struct Case {
        KeycapBranch site;
        int pad;
        std::int32_t game, want;
    } cases[] = {
        {BRANCH_BUTTON_ICONS_1, -1, PAD_A, CAP_K},
        {BRANCH_BUTTON_ICONS_2, -1, PAD_A, CAP_K},
        {BRANCH_BUTTON_ICONS_2, -1, -1, -1},  // no icon stays none
        {BRANCH_BUTTON_ICONS_1, 1, STICK_UP, 4000 + STICK_UP},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.site) + " " + std::to_string(c.game));
        if (c.pad >= 0) controller_prompts(c.pad == 1);
        g_stock[STOCK_BUTTON_ICONS].answer = static_cast<std::uint32_t>(c.game);
        EXPECT_EQ(enter_button_icon(image(), c.site, 0x3F), c.want);
        expect_stock_call(STOCK_BUTTON_ICONS, ++calls, P3, P4, P2);
        EXPECT_EQ(g_stock[STOCK_BUTTON_ICONS].ints[0], 0x3Fu);
    }
}

TEST_F(KeycapShims, lock_tool_gauge_answers_one_key_cap_at_both_sites) {
    int calls = 0;
    for (KeycapBranch site : {BRANCH_LOCK_TOOL_1, BRANCH_LOCK_TOOL_2}) {
        SCOPED_TRACE(site);
        g_stock[STOCK_LOCK_TOOL].writes_list = true;
        g_stock[STOCK_LOCK_TOOL].list = icon_list({STICK_UP, STICK_DOWN});
        g_stock[STOCK_LOCK_TOOL].answer = 2;
        std::uint32_t icons[6] = {};
        EXPECT_EQ(enter_lock_tool(image(), site, GAME_ACTION_JUMP, icons), 1);
        expect_stock_call(STOCK_LOCK_TOOL, ++calls, P4, 0, P3);
        EXPECT_EQ(g_stock[STOCK_LOCK_TOOL].ints[0], GAME_ACTION_JUMP);
        EXPECT_EQ(icons[0], CAP_H);
    }
    EXPECT_EQ(lines_starting("keycaps: lock tool"),
              std::vector<std::string>{"keycaps: lock tool gauge for JUMP: the game found 2 icons -> Some(1007)"});
}

TEST_F(KeycapShims, snap_gun_shows_the_mouse_picture_only_with_keyboard_prompts) {
    struct Case {
        const char* what;
        bool controller, mouse;
        std::uint64_t seen;
    } cases[] = {
        {"keyboard, game says no mouse", false, false, 1},
        {"controller, game says no mouse", true, false, 0},
        {"controller, game says mouse", true, true, 1},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.controller) controller_prompts(false);
        g_stock[STOCK_SNAP_GUN].answer = 0x77;
        EXPECT_EQ(enter_snap_gun(image(), c.mouse), 0x77u);
        expect_stock_call(STOCK_SNAP_GUN, ++calls, P1 | P4, 0, P3);
        EXPECT_EQ(g_stock[STOCK_SNAP_GUN].ints[1], c.seen);
    }
}

TEST_F(KeycapShims, gauge_icon_is_replaced_through_the_call_site_and_the_jump_site) {
    StandinGauge gauge{};
    gauge.sides[0].kind = 2;
    gauge.sides[0].hash_a = JUMP_HASH;
    const auto gauge_plus_8 = reinterpret_cast<std::uint64_t>(&gauge) + 8;
    struct Case {
        KeycapBranch site;
        int pad;
        std::uint32_t side, game, want;
    } cases[] = {
        {BRANCH_GAUGE_CALL, -1, 0, STICK_UP, CAP_H},
        {BRANCH_GAUGE_JUMP, -1, 0, STICK_UP, CAP_H},
        {BRANCH_GAUGE_JUMP, -1, 1, STICK_UP, STICK_UP},  // side 1 names no action: the game's icon
        {BRANCH_GAUGE_JUMP, 1, 0, STICK_UP, 4000 + STICK_UP},
    };
    int calls = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.site) + " side " + std::to_string(c.side));
        if (c.pad >= 0) controller_prompts(c.pad == 1);
        g_stock[STOCK_GAUGE_ICON].answer = 0x99;
        EXPECT_EQ(enter_gauge_icon(image(), c.site, &gauge, c.side, c.game), 0x99u);
        expect_stock_call(STOCK_GAUGE_ICON, ++calls, 0, 0, P4);
        EXPECT_EQ(g_stock[STOCK_GAUGE_ICON].ints[0], gauge_plus_8);
        EXPECT_EQ(g_stock[STOCK_GAUGE_ICON].ints[1], c.side);
        EXPECT_EQ(g_stock[STOCK_GAUGE_ICON].ints[2], c.want);
    }
}

// Another game thread builds a button list whenever it finds the key caps'
// lock free: here, every time the reload frees memory with the lock let go.
// Each list shows the key of the settings in place at that moment.
struct ListInFree {
    bool saved;  // the saved settings were in place
    std::int32_t icon;
};
constinit bool g_watch_frees = false;
constinit bool g_in_list = false;
constinit std::uint64_t g_old_stamp = 0;
std::vector<ListInFree> g_lists_in_frees;

void free_building_a_button_list(void* p) {
    std::free(p);
    if (!g_watch_frees || g_in_list || !keycap_state_lock.try_lock()) return;
    g_in_list = true;
    const bool saved = KEYCAP_STATE.state->ini_stamp != g_old_stamp;
    keycap_state_lock.unlock();
    const std::int32_t icon = rewrite_button_icons(0x3F, PAD_A);
    g_lists_in_frees.push_back({saved, icon});
    g_in_list = false;
}

TEST_F(KeycapShims, a_button_list_built_while_the_old_settings_are_freed_shows_the_saved_key) {
    constexpr std::int32_t CAP_J = 1009;
    each_mode([&] {
        g_stock[STOCK_BUTTON_ICONS].answer = PAD_A;
        ASSERT_EQ(enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F), static_cast<std::int32_t>(CAP_K));
        g_old_stamp = with_state([](const KeycapState& s) { return s.ini_stamp; });
        h.put_file("marlinox.ini", "[menu]\nJ = FRONTEND_ACCEPT\n[foot]\nH = JUMP\n");
        pass_ms(250);
        g_lists_in_frees.clear();
        set_alloc_hooks({[](std::size_t n) { return std::malloc(n); },
                         [](void* p, std::size_t, std::size_t n) { return std::realloc(p, n); },
                         &free_building_a_button_list});
        g_watch_frees = true;
        const std::int32_t drawn = enter_button_icon(image(), BRANCH_BUTTON_ICONS_1, 0x3F);
        g_watch_frees = false;
        set_alloc_hooks({[](std::size_t n) { return std::malloc(n); },
                         [](void* p, std::size_t, std::size_t n) { return std::realloc(p, n); },
                         [](void* p) { std::free(p); }});
        EXPECT_EQ(drawn, CAP_J);
        bool saved_seen = false;
        for (const ListInFree& l : g_lists_in_frees) {
            saved_seen = saved_seen || l.saved;
            EXPECT_EQ(l.icon, l.saved ? CAP_J : static_cast<std::int32_t>(CAP_K)) << (l.saved ? "saved" : "old");
        }
        EXPECT_TRUE(saved_seen) << "the old settings are freed with the lock let go";
        EXPECT_FALSE(keycap_state_lock.is_locked());
    });
}

// A tab hint shows while the menu tabs are live, the very time a save can
// change the tab keys: the save reaches it as it reaches any other key cap.
TEST_F(KeycapShims, a_tab_hint_on_screen_is_rebuilt_within_a_second_of_a_save_that_changes_its_key) {
    constexpr std::uint32_t CAP_Q = 1016;
    each_mode([&] {
        controls::PROMPT_HINTS.menu_hints.store(controls::MENU_HINT_TABS);  // the controls see a menu with tabs
        StandinHint hint{};
        hint.text = "~INPUT_GAME_MENU_TAB_LEFT~";
        hint.flags = 0x2;  // built with its icon
        hint.icon_count = 1;
        enter_hint_update(image(), &hint);
        ASSERT_EQ(g_rebuild_count, 2) << "a tab hint is rebuilt as it first shows";
        for (int frame = 0; frame < 3; ++frame) enter_hint_update(image(), &hint);
        ASSERT_EQ(g_rebuild_count, 2);

        h.put_file("marlinox.ini", "[menu]\nK = FRONTEND_ACCEPT\nQ = GAME_MENU_TAB_LEFT\n[foot]\nH = JUMP\n");
        const std::uint64_t saved_at = h.win.tick;
        std::uint64_t rebuilt_after_ms = 0;
        for (std::uint64_t t = 16; t <= 1000 && rebuilt_after_ms == 0; t += 16) {
            set_tick(saved_at + t);
            enter_hint_update(image(), &hint);
            if (g_rebuild_count != 2) rebuilt_after_ms = t;
        }
        ASSERT_NE(rebuilt_after_ms, 0u) << "the tab hint kept the key cap of the old settings";
        EXPECT_EQ(g_rebuild_count, 4);
        EXPECT_EQ(g_rebuilds[2].hint, reinterpret_cast<std::uint64_t>(&hint));

        // The game's rebuild asks for the hint's icons again: Q's key cap.
        EXPECT_EQ(icons_rebuilt(hint.text), std::vector<std::uint32_t>{CAP_Q});
        EXPECT_FALSE(keycap_state_lock.is_locked());
        controls::PROMPT_HINTS.menu_hints.store(0);
    });
}

}  // namespace
}  // namespace mx::keycaps
