// Stage 9's menu pointer keys: the hover's fields (as the list-screen
// controls and the hover set them) and the frame's down keys in; Mouse1 kept
// or removed, left_held and the Left / Right key pulses out.

#include "controls/menus/menu_pointer_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/tests/harness_menus.h"

namespace mx::controls {
namespace {

using testing::has_key;
using testing::MenusRig;

constexpr config::KeyCode MOUSE1 = 1, LEFT = 0x25, RIGHT = 0x27;

struct PointerKeys : ::testing::Test {
    MenusRig r;
    Frame frame;

    PointerKeys() { reset(); }
    // A latched menu-pointer frame with the hover installed.
    void reset() {
        r.state().menu_hover_on = 1;
        r.state().menu_pointer_latched = 1;
        r.state().device_mode = DeviceMode::KeyboardMouse;
        r.state().config.mouse.menu_hover = true;
        r.state().key_pulses.clear();
        MENU_POINTER.hover_on.store(1);
        frame = Frame{};
        frame.state_name = "menu";
        frame.focus = true;
        frame.game_base = r.base();
    }
    void run(std::uint64_t now, std::vector<config::KeyCode> keys = {}) {
        frame.now = now;
        frame.down_keys.clear();
        for (config::KeyCode k : keys) (void)frame.down_keys.push_back(k);
        run_menu_pointer_keys(r.state(), frame);
    }
    struct Press {
        std::uint64_t start;
        config::KeyCode key;
        std::uint64_t until;
        bool operator==(const Press&) const = default;
    };
    std::vector<Press> pulses() {
        std::vector<Press> out;
        for (const KeyPulse& p : r.state().key_pulses) out.push_back({p.start_ms, p.key, p.until_ms});
        return out;
    }
};

TEST_F(PointerKeys, the_hovers_steps_become_arrow_presses_145_ms_apart) {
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
        reset();
        r.state().menu_steps = 0;
        r.state().next_menu_step_ms = 0;
        MENU_POINTER.list_steps.store(c.asked);
        MENU_POINTER.list_steps.fetch_add(c.then_asked);
        run(1000);
        EXPECT_EQ(r.state().menu_steps, c.waiting_after_first);
        EXPECT_EQ(MENU_POINTER.list_steps.load(), 0);
        for (std::uint64_t t = 1001; t < 1000 + 12 * 145; ++t) run(t);
        EXPECT_EQ(pulses(), c.presses);
    }
}

TEST_F(PointerKeys, at_most_ten_steps_wait) {
    MENU_POINTER.list_steps.store(15);
    run(1000);
    EXPECT_EQ(r.state().menu_steps, 9);  // ten held, one sent
    MENU_POINTER.list_steps.store(-30);
    run(1016);
    EXPECT_EQ(r.state().menu_steps, -10);
}

// The pointer where the frame thread put it, and the hover's last pass of
// a remembered UI system's slot having seen it there or elsewhere.
void pointer_seen(bool here, std::size_t slot = 3) {
    const std::uint64_t packed = std::uint64_t{0x3F000000} << 32 | 0x3E800000;  // 0.5, 0.25
    MENU_POINTER.pointer_x.store(0x3F000000);
    MENU_POINTER.pointer_y.store(0x3E800000);
    MENU_POINTER.ui_systems[slot].store(0x7F0000010000);
    MENU_POINTER.pointer_history[slot].store(here ? packed : packed + 1);
}

TEST_F(PointerKeys, mouse1_is_kept_from_the_bindings_while_the_hover_owns_the_click_or_it_lands_on_nothing) {
    struct Case {
        const char* what;
        std::uint8_t hover_ran, over_item, over_control, list_mode, hover_on;
        bool click_on_item;
        bool kept;
        bool seen = true;  // the last pass saw the pointer where it is
    } cases[] = {
        {"over nothing after a hover pass", 1, 0, 0, 0, 1, true, false},
        {"over nothing, the pointer moved since the pass", 1, 0, 0, 0, 1, true, true, false},
        {"over an item", 1, 1, 0, 0, 1, true, true},
        {"no hover pass yet", 0, 0, 0, 0, 1, true, true},
        {"clicks anywhere", 1, 0, 0, 0, 1, false, true},
        {"over a list control", 1, 1, 1, 0, 1, true, false},
        {"over a list control, the pointer moved", 1, 1, 1, 0, 1, true, false, false},
        {"a scroll bar drag", 1, 1, 0, static_cast<std::uint8_t>(ListMode::ScrollbarDrag), 1, false, false},
        {"hover not installed", 1, 0, 1, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pointer_seen(c.seen);
        MENU_POINTER.hover_ran.store(c.hover_ran);
        MENU_POINTER.over_item.store(c.over_item);
        MENU_POINTER.over_control.store(c.over_control);
        MENU_POINTER.list_mode.store(c.list_mode);
        MENU_POINTER.hover_on.store(c.hover_on);
        r.state().config.mouse.menu_click_on_item = c.click_on_item;
        run(1000, {MOUSE1, 0x20});
        EXPECT_EQ(has_key(frame, MOUSE1), c.kept);
        EXPECT_TRUE(has_key(frame, 0x20));
        EXPECT_EQ(MENU_POINTER.left_held.load(), 1);
    }
    run(1016, {0x20});
    EXPECT_EQ(MENU_POINTER.left_held.load(), 0);
}

TEST_F(PointerKeys, outside_a_latched_pointer_frame_nothing_is_touched_and_the_steps_wait_in_the_exchange) {
    struct Case {
        const char* what;
        void (*set)(PointerKeys&);
        bool pointer;
    } cases[] = {
        {"not latched yet", [](PointerKeys& p) { p.r.state().menu_pointer_latched = 0; }, true},
        {"map mode", [](PointerKeys& p) { p.frame.map_open = true; }, false},
        {"controller", [](PointerKeys& p) { p.r.state().device_mode = DeviceMode::Controller; }, false},
        {"no focus", [](PointerKeys& p) { p.frame.focus = false; }, false},
        {"menu_hover off", [](PointerKeys& p) { p.r.state().config.mouse.menu_hover = false; }, false},
        {"no menu redirect", [](PointerKeys& p) { p.r.state().menu_hover_on = 0; }, false},
        {"on foot", [](PointerKeys& p) { p.frame.state_name = "foot"; }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PointerKeys& p = *this;
        reset();
        MENU_POINTER.hover_ran.store(1);
        MENU_POINTER.over_control.store(1);
        MENU_POINTER.list_steps.store(3);
        p.r.state().menu_steps = 4;
        c.set(p);
        p.run(1000, {MOUSE1});
        EXPECT_EQ(p.frame.menu_pointer, c.pointer);
        EXPECT_TRUE(has_key(p.frame, MOUSE1));
        EXPECT_EQ(MENU_POINTER.left_held.load(), 0);
        EXPECT_EQ(MENU_POINTER.list_steps.load(), 3);
        EXPECT_EQ(p.r.state().menu_steps, 0);
        EXPECT_TRUE(p.pulses().empty());
    }
}

TEST(PointerKeysStep, a_click_over_nothing_does_not_reach_the_menus_space_binding) {
    MenusRig r;
    r.in_menu();
    r.state().menu_hover_on = 1;
    r.state().menu_pointer_latched = 1;
    MENU_POINTER.hover_on.store(1);
    MENU_POINTER.hover_ran.store(1);
    r.hold({MOUSE1});
    // An earlier pointer frame put the pointer at the centre; the hover's
    // pass saw it there.
    MENU_POINTER.pointer_x.store(0x3F000000);
    MENU_POINTER.pointer_y.store(0x3F000000);
    MENU_POINTER.ui_systems[0].store(0x7F0000010000);
    MENU_POINTER.pointer_history[0].store(std::uint64_t{0x3F000000} << 32 | 0x3F000000);
    Frame f = r.step(1000);
    ASSERT_EQ(f.state_name, "menu");
    EXPECT_TRUE(f.menu_pointer);
    EXPECT_FALSE(has_key(f, MOUSE1));
    EXPECT_EQ(MENU_POINTER.left_held.load(), 1);
    MENU_POINTER.over_item.store(1);
    f = r.step(1016);
    EXPECT_TRUE(has_key(f, MOUSE1));
}

}  // namespace
}  // namespace mx::controls
