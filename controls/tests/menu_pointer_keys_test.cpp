// Stage 9's menu pointer keys over whole steps in a menu: the hover's fields
// (as the list-screen controls and the hover set them on their threads, or
// the hover itself run over a stand-in menu) and the keys held in; Mouse1
// kept or removed, left_held and the Left / Right key pulses out.

#include "controls/menus/menu_pointer_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/tests/harness_menus.h"
#include "controls/tests/menu_hover_fixture.h"
#include "standin/game_code.h"

namespace mx::controls {
namespace {

using testing::has_key;
using testing::MenusRig;

constexpr config::KeyCode MOUSE1 = 1, SPACE = 0x20, LEFT = 0x25, RIGHT = 0x27;

struct Press {
    std::uint64_t start;
    config::KeyCode key;
    std::uint64_t until;
    bool operator==(const Press&) const = default;
};

// A menu with the menu hover on, the pointer latched by a first pointer
// frame at 900; every later step a latched pointer frame unless a test
// changes what the game or the player does.
struct PointerRig : MenusRig {
    explicit PointerRig(const std::string& ini = std::string(config::DEFAULT_INI),
                        const std::function<void(testing::EngineHarness&)>& before_start = {})
        : MenusRig(ini, before_start) {
        in_menu();
        step(900);
    }
    // One step at `now` with exactly these keys down; the pulses it started are kept.
    StepTrace run(std::uint64_t now, std::initializer_list<std::uint16_t> keys = {}) {
        hold(keys);
        StepTrace f = step(now);
        for (const KeyPulse& p : state().key_pulses)
            if (p.start_ms == now) started.push_back({p.start_ms, p.key, p.until_ms});
        return f;
    }
    std::vector<Press> started;
};

TEST(PointerKeys, the_hovers_steps_become_arrow_presses_145_ms_apart) {
    struct Case {
        const char* what;
        std::int32_t asked, then_asked;  // added by the hover before the first step
        std::vector<Press> presses;      // over twelve 145 ms periods, stepped every ms
        std::int32_t waiting_after_first;
    } cases[] = {
        {"3 right", 3, 0, {{1000, RIGHT, 1090}, {1145, RIGHT, 1235}, {1290, RIGHT, 1380}}, 2},
        {"4 right then 2 left before the first press", 4, -2, {{1000, RIGHT, 1090}, {1145, RIGHT, 1235}}, 1},
        {"2 left", -2, 0, {{1000, LEFT, 1090}, {1145, LEFT, 1235}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerRig r;
        MENU_POINTER.list_steps.store(c.asked);
        MENU_POINTER.list_steps.fetch_add(c.then_asked);
        r.run(1000);
        EXPECT_EQ(r.state().menu_steps, c.waiting_after_first);
        EXPECT_EQ(MENU_POINTER.list_steps.load(), 0);
        for (std::uint64_t t = 1001; t < 1000 + 12 * 145; ++t) r.run(t);
        EXPECT_EQ(r.started, c.presses);
    }
}

TEST(PointerKeys, at_most_ten_steps_wait) {
    PointerRig r;
    MENU_POINTER.list_steps.store(15);
    r.run(1000);
    EXPECT_EQ(r.state().menu_steps, 9);  // ten held, one sent
    MENU_POINTER.list_steps.store(-30);
    r.run(1016);
    EXPECT_EQ(r.state().menu_steps, -10);
}

// Outside a pointer frame the keys stage leaves Mouse1 and the exchange
// alone; a pointer run that ends is reset by the mouse routing (its steps
// with it), and without any run the hover's steps wait in the exchange.
TEST(PointerKeys, outside_a_latched_pointer_frame_nothing_is_touched_and_the_steps_wait_in_the_exchange) {
    const std::string menu_hover_off = std::string(config::DEFAULT_INI) + "[mouse]\nmenu_hover = false\n";
    const std::string file(config::DEFAULT_INI);
    struct Case {
        const char* what;
        std::string ini;
        std::function<void(testing::EngineHarness&)> before_start;
        std::function<void(PointerRig&)> set;  // what the game or the player does before the step at 1500
        bool run_ended;              // a latched pointer run ends in that step
        bool mouse1_held = true;     // held in that step
        bool mouse1_down = true;     // and a down key of it
    } cases[] = {
        {"map mode (its left button is the map's)", file, {},
         [](PointerRig&) { MAP_CURSOR.map_open_ms.store(1500); }, true, true, false},
        // Pad input 400 ms after the last key, and no key then: a key would take the keyboard back.
        {"controller", file, {}, [](PointerRig&) { PAD_OVERRIDES.pad_seen.store(1); }, true, false, false},
        {"no focus (no mouse button counts)", file, {},
         [](PointerRig& r) { r.h.game.foreground_process = 777; }, true, true, false},
        {"on foot", file, {}, [](PointerRig& r) { r.h.game.has_control = true; }, true},
        {"menu_hover off", menu_hover_off, {}, {}, false},
        {"no menu redirect (its frame job site is no call)", file,
         [](testing::EngineHarness& h) { h.image->place<std::uint8_t>(standin::GAME_UI_FRAME_JOB_SITES[1], 0x90); },
         {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerRig r(c.ini, c.before_start);
        // Four steps waiting from a latched pointer frame, where there is one.
        MENU_POINTER.list_steps.store(5);
        r.run(1000);
        MENU_POINTER.hover_ran.store(1);
        MENU_POINTER.over_control.store(1);
        MENU_POINTER.list_steps.store(3);
        if (c.set) c.set(r);
        r.started.clear();
        StepTrace f = c.mouse1_held ? r.run(1500, {MOUSE1}) : r.run(1500);
        EXPECT_FALSE(f.menu_pointer->on);
        EXPECT_EQ(has_key(f, MOUSE1), c.mouse1_down);
        EXPECT_EQ(MENU_POINTER.left_held.load(), 0);
        EXPECT_EQ(MENU_POINTER.list_steps.load(), c.run_ended ? 0 : 3);
        EXPECT_EQ(r.state().menu_steps, 0);
        EXPECT_TRUE(r.started.empty());
    }
    {
        SCOPED_TRACE("not latched yet: the menu's first pointer frame");
        MenusRig r;
        r.in_menu();
        MENU_POINTER.hover_ran.store(1);
        MENU_POINTER.over_control.store(1);
        MENU_POINTER.list_steps.store(3);
        r.hold({MOUSE1});
        StepTrace f = r.step(1000);
        EXPECT_TRUE(f.menu_pointer->on);
        EXPECT_TRUE(has_key(f, MOUSE1));
        EXPECT_EQ(MENU_POINTER.left_held.load(), 0);
        EXPECT_EQ(MENU_POINTER.list_steps.load(), 3);
        EXPECT_EQ(r.state().menu_steps, 0);
        EXPECT_TRUE(r.state().key_pulses.empty());
    }
}

}  // namespace
}  // namespace mx::controls

namespace mx::controls::testing {
namespace {

// The pause menu's button 7 (120..420 x 540..590), and a spot between its
// panel and its list where nothing is; the list screen's first row's
// decrement arrow (1100..1140 x 100..180) and its scroll bar.
constexpr float ITEM_X = 270, ITEM_Y = 565, NOTHING_X = 960, NOTHING_Y = 565;
constexpr float ARROW_X = 1120, ARROW_Y = 140, BAR_X = 1419, BAR_Y = 500;

// One run of the per-frame step and the hover's frame jobs over a menu.
struct ClickRun : PointerClicks {
    void TestBody() override {}
    // The pointer's first frame, its job, then a move and the job that sees it.
    void settle_at(float x, float y) {
        step_to(1000, 960, 540, false);
        job(1000);
        step_to(1200, x, y, false);
        job(1200);
    }
};

TEST(PointerKeys, mouse1_is_kept_from_the_bindings_while_the_hover_owns_the_click_or_it_lands_on_nothing) {
    const std::string file(config::DEFAULT_INI);
    const std::string clicks_anywhere = file + "[mouse]\nmenu_click_on_item = false\n";
    // (Without the hover installed no frame is a menu-pointer frame: the
    // test below of frames outside one holds that case.)
    struct Case {
        const char* what;
        std::string ini;
        bool list_screen;
        // Up to the step with the left button down, which it returns.
        StepTrace (*play)(ClickRun&);
        bool kept;
    } cases[] = {
        {"over nothing after a hover pass", file, false,
         [](ClickRun& r) {
             r.settle_at(NOTHING_X, NOTHING_Y);
             return r.step(1216, 0, 0, true);
         },
         false},
        {"over nothing, the pointer moved since the pass", file, false,
         [](ClickRun& r) {
             r.settle_at(NOTHING_X, NOTHING_Y);
             r.step(1216, 10, 0, false);
             return r.step(1232, 0, 0, true);
         },
         true},
        {"over an item", file, false,
         [](ClickRun& r) {
             r.settle_at(ITEM_X, ITEM_Y);
             return r.step(1216, 0, 0, true);
         },
         true},
        {"no hover pass yet (the stack not settled)", file, false,
         [](ClickRun& r) {
             r.step_to(1000, NOTHING_X, NOTHING_Y, false);
             r.job(1000);
             r.step(1050, 5, 0, false);
             r.job(1050);
             return r.step(1066, 0, 0, true);
         },
         true},
        {"clicks anywhere", clicks_anywhere, false,
         [](ClickRun& r) {
             r.settle_at(NOTHING_X, NOTHING_Y);
             return r.step(1216, 0, 0, true);
         },
         true},
        {"over a list control", file, true,
         [](ClickRun& r) {
             r.settle_at(ARROW_X, ARROW_Y);
             return r.step(1216, 0, 0, true);
         },
         false},
        {"over a list control, the pointer moved", file, true,
         [](ClickRun& r) {
             r.settle_at(ARROW_X, ARROW_Y);
             r.step(1216, 5, 0, false);
             return r.step(1232, 0, 0, true);
         },
         false},
        {"a scroll bar drag", clicks_anywhere, true,
         [](ClickRun& r) {
             r.settle_at(BAR_X, BAR_Y);
             r.step(1216, 0, 0, true);
             r.job(1216);
             EXPECT_EQ(MENU_POINTER.list_mode.load(), static_cast<std::uint8_t>(ListMode::ScrollbarDrag));
             return r.step(1232, 0, 40, true);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClickRun r;
        r.SetUp();
        const int ui = c.list_screen ? standin::list_screen(*r.g).ui_system : standin::pause_menu(*r.g).ui_system;
        r.start(c.ini);
        r.message(ui);
        const StepTrace f = c.play(r);
        EXPECT_TRUE(f.menu_pointer->on);
        EXPECT_EQ(ClickRun::mouse1_in(f), c.kept);
        // The stage's result names the button it took, and nothing else.
        KeySet took_mouse1;
        if (!c.kept) took_mouse1.add(config::KeyCode{1});
        EXPECT_TRUE(f.menu_keys->taken == took_mouse1) << "the menu pointer keys' taken keys";
        EXPECT_EQ(r.space_sent(), c.kept) << "the [menu] binding of Mouse1";
        EXPECT_EQ(MENU_POINTER.left_held.load(), 1);
        r.step(1300, 0, 0, false);
        EXPECT_EQ(MENU_POINTER.left_held.load(), 0);
        EXPECT_EQ(r.g->refused_calls(), 0u);
        r.TearDown();
    }
}

}  // namespace
}  // namespace mx::controls::testing
