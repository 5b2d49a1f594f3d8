// Stage 17 on the engine harness: which consumer takes a frame's motion
// under the modes' flags, the camera parameters for the look redirects, the
// menu pointer's run, the right stick of pad: targets, the cursor policy
// request to the game window's thread and the window hook's line.

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/override_reader.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/exchange/window_hook.h"
#include "controls/game/ui_screens.h"
#include "controls/hooks/hook_sites.h"
#include "controls/input/window_procedure.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/fake_user32.h"
#include "controls/tests/harness_camera.h"
#include "controls/tests/harness_minigames.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls::testing {
namespace {

constexpr std::uint16_t TAB = 0x09, LALT = 0xA4, KEY_Q = 0x51, KEY_R = 0x52;
constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;

std::uint64_t pack(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}
float f32(const std::atomic<std::uint32_t>& w) { return std::bit_cast<float>(w.load()); }

struct Rig {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeScreens screens{*h.image};
    std::unique_ptr<FakeUser32> user;
    std::optional<FakeCamera> camera;
    std::uint64_t t = 1000;

    // The game's view on foot (or a menu), focused, the cursor hidden and
    // pinned as the policy leaves it.
    void start(const std::string& ini, bool foot = true) {
        user = std::make_unique<FakeUser32>();
        ASSERT_TRUE(h.start_with(ini));
        camera.emplace(*h.image);
        h.game.set_player(foot);
        user->display_count = -1;
        user->clip = win::Rect{500, 500, 501, 501};
        step(0);
        h.new_lines();
        user->posted.clear();
    }
    StepTrace step(std::uint64_t after, std::int32_t dx = 0, std::int32_t dy = 0,
               std::initializer_list<std::uint16_t> keys = {}) {
        t += after;
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) bytes[k & 0xFF] = 0x80;
        h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
        if (dx != 0 || dy != 0) add_motion(MOUSE_EXCHANGE.motion, dx, dy);
        return h.frame_at(t);
    }
    // A mode the step confirms over 120 ms of the game's reads: nine steps
    // of them, and the reads again for the step that follows.
    void lasting(void (*mode)()) {
        for (int i = 0; i < 9; ++i) {
            mode();
            step(16);
        }
        mode();
    }
    // The phone up and navigating (its sensitivity on in the ini).
    void phone_navigating() {
        screens.show(PHONE_SCREEN);
        step(60);
        step(16);
    }
    // The in-car menu's screen up with its accept live: it keeps the mouse off the camera.
    void menu_holding_the_camera() {
        screens.show(CAR_MENU_SCREEN);
        mapper.mark(GAME_MENU_ACCEPT, GAME_MENU_ACCEPT + 1);
        step(80);  // the menus' next look
    }
    // The run-log lines of the menus since the last call.
    std::vector<std::string> menu_lines() {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.starts_with("MENU")) out.push_back(line);
        return out;
    }
    std::size_t policy_posts() const {
        std::size_t n = 0;
        for (auto [window, message] : user->posted) n += window == GAME_WINDOW && message == APPLY_CURSOR_POLICY;
        return n;
    }
};

// The game's code at one of the redirected call sites holds no call, so the
// start leaves that redirect's group out.
void not_a_call(Rig& r, std::uint32_t site) { r.h.image->place<std::uint8_t>(site, 0x90); }

TEST(MouseRouting, one_consumer_takes_the_motion_under_the_modes_flags) {
    struct Case {
        const char* what;
        std::string ini;
        std::function<void(Rig&)> shape;
        std::vector<std::uint16_t> keys;
        bool left_in_word;  // the motion waits for the camera's look redirect
        std::uint8_t native_look;
        std::size_t camera_sets;
        std::uint32_t right_stick_owned;
        bool look_unhooked = false;  // a look site of the game's holds no call: the start leaves the redirect out
    };
    const std::string native = "[mouse]\ncamera = native\n";
    const std::string wheel = native + "[native]\nTab = OPEN_WHEEL_MENU\n";  // Tab held: the weapon wheel
    const Case cases[] = {
        {"native: left for the look redirect", native, {}, {}, true, 1, 0, 0},
        {"native without its redirect falls back to direct", native, {}, {}, false, 0, 1, 0, true},
        {"the meter open: the meter's, the camera still", native, {}, {LALT}, false, 0, 0, 0},
        {"right-stick mouse (a lockpick)", native, [](Rig&) { game_modes::lockpick(); }, {}, false, 0, 0, 0},
        {"cable", native, [](Rig& r) { r.lasting(game_modes::cable); }, {}, false, 0, 0, 0},
        {"pool shot, not adjusting: dropped", native, [](Rig& r) { r.lasting(game_modes::pool_shot); }, {}, false,
         0, 0, 0},
        {"pool shot with the wheel held: the wheel pointer", wheel, [](Rig& r) { r.lasting(game_modes::pool_shot); },
         {TAB}, false, 0, 0, 1},
        {"the weapon wheel: its pointer holds the right stick", wheel, {}, {TAB}, false, 0, 0, 1},
        {"a menu holding the camera: off", native, [](Rig& r) { r.menu_holding_the_camera(); }, {}, false, 0, 0, 0},
        {"camera = look: the look actions, no game call", "[mouse]\ncamera = look\n", {}, {}, false, 0, 0, 0},
        {"no focus: the pointer path, the camera still", native, [](Rig& r) { r.h.game.foreground_process = 777; },
         {}, false, 0, 0, 0},
        {"a menu: the pointer path, the camera still", native, [](Rig& r) { r.h.game.set_player(false); }, {},
         false, 0, 0, 0},
        {"the phone navigating: the camera still", native + "phone_navigation_sensitivity = 1\n",
         [](Rig& r) { r.phone_navigating(); }, {}, false, 0, 0, 0},
        // Pad input 400 ms after the last key makes the controller the device.
        {"a controller in use: the pointer path, the camera still", native,
         [](Rig& r) {
             PAD_OVERRIDES.pad_seen.store(1);
             r.step(500);
         },
         {}, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        Rig r;
        if (c.look_unhooked) not_a_call(r, LOOK_SITES[1]);
        r.start(c.ini);
        if (c.shape) c.shape(r);
        add_motion(MOUSE_EXCHANGE.motion, 100, 0);
        r.t += 16;
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : c.keys) bytes[k] = 0x80;
        r.h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        r.h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
        r.h.frame_at(r.t);
        EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), c.left_in_word ? pack(100, 0) : 0u) << c.what;
        EXPECT_EQ(MOUSE_EXCHANGE.native_look.load(), c.native_look) << c.what;
        EXPECT_EQ(r.camera->sets.size(), c.camera_sets) << c.what;
        EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), c.right_stick_owned) << c.what;
    }
}

TEST(MouseRouting, camera_look_turns_the_look_actions_and_the_meter_keeps_it_still) {
    Rig r;
    r.start("[mouse]\ncamera = look\n");
    ControlsState& s = r.h.state();
    r.step(16, 20, 0);
    const float* lr = s.outputs.action_values.find(s.look_lr_action.value());
    ASSERT_NE(lr, nullptr);
    EXPECT_FLOAT_EQ(*lr, 0.5f);
    r.step(16, 20, 0, {LALT});
    EXPECT_EQ(s.outputs.action_values.find(s.look_lr_action.value()), nullptr) << "the meter has the mouse";
    EXPECT_NE(s.pressure.open, 0);
}

TEST(MouseRouting, camera_parameters_are_published_every_frame) {
    const std::string ini =
        "[options]\naim_key = Q\nmap_drag_invert = true\n"
        "[mouse]\nsensitivity = 2\naim_sensitivity = 0.5\nvehicle_sensitivity = 0.25\n"
        "vertical_sensitivity = 1.5\nno_coast = true\nvehicle_auto_center = auto\ninvert_y = true\n"
        "[foot]\nQ = JUMP\n";
    MouseExchange& m = MOUSE_EXCHANGE;
    {
        Rig r;
        r.start(ini);
        r.step(16);
        EXPECT_FLOAT_EQ(f32(m.vertical_scale), 1.5f);
        EXPECT_EQ(m.no_coast.load(), 1);
        EXPECT_EQ(m.use_bypass.load(), 1);
        EXPECT_EQ(m.vehicle_hold.load(), 0);
        EXPECT_EQ(m.auto_center.load(), static_cast<std::uint8_t>(config::AutoCenterMode::Auto));
        EXPECT_EQ(MAP_CURSOR.drag_invert.load(), 1);
        EXPECT_EQ(m.look_invert.load(), 1);
        EXPECT_NEAR(f32(m.look_scale), 2 * 0.0007f, 1e-9);

        r.step(16, 0, 0, {KEY_Q});
        EXPECT_NEAR(f32(m.look_scale), 2 * 0.5f * 0.0007f, 1e-9) << "aiming";

        r.h.game.in_vehicle = true;
        r.step(16);
        EXPECT_EQ(m.vehicle_hold.load(), 1);
        EXPECT_NEAR(f32(m.look_scale), 2 * 0.25f * 0.0007f, 1e-9) << "in a vehicle";

        // A published word is re-decided: a frame that writes nothing else
        // still puts the setting back.
        m.vertical_scale.store(0);
        m.no_coast.store(0);
        r.step(16);
        EXPECT_FLOAT_EQ(f32(m.vertical_scale), 1.5f);
        EXPECT_EQ(m.no_coast.load(), 1);
    }

    // Without the look redirect the bypass of other look hooks is not used.
    Rig r;
    not_a_call(r, LOOK_SITES[1]);
    r.start(ini);
    r.step(16);
    EXPECT_EQ(m.use_bypass.load(), 0);
    EXPECT_FLOAT_EQ(f32(m.vertical_scale), 1.5f) << "the other words all the same";
}

TEST(MouseRouting, the_menu_pointer_follows_a_shown_cursor_exactly_and_counts_otherwise) {
    Rig r;
    r.start("[mouse]\nmenu_pointer_speed = 2\nmenu_cursor = true\nmenu_hover = true\n");
    // A menu with the menu hover on: every step a menu pointer frame.
    r.h.game.has_control = false;
    // Client area (100, 200)..(900, 800): a quarter across, three quarters down.
    r.user->display_count = 0;
    r.user->cursor = {300, 650};
    r.step(16, 500, 500);
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 0.25f);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), 0.75f);
    EXPECT_EQ(r.menu_lines(), std::vector<std::string>{"MENU hover on: the item under the mouse gets the focus"});
    EXPECT_EQ(MOUSE_EXCHANGE.menu_cursor_on.load(), 1);
    EXPECT_EQ(r.policy_posts(), 1u) << "the arrow wanted: the window thread shows it";

    // Hidden: counts x speed / 1920 and / 1080 from where it was.
    r.user->display_count = -1;
    r.step(16, 96, -54);
    EXPECT_FLOAT_EQ(f32(MENU_POINTER.pointer_x), 0.35f);
    EXPECT_FLOAT_EQ(f32(MENU_POINTER.pointer_y), 0.65f);
    r.step(16, 100000, 100000);
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 1.0f);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), 1.0f);
    EXPECT_TRUE(r.h.new_lines().empty()) << "the line once per run";

    // Leaving the menu pointer (the menu closes): back at the centre, and the next run is a new one.
    MENU_POINTER.hover_ran.store(1);
    r.h.game.has_control = true;
    r.step(16);
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), 0.5f);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), 0.5f);
    EXPECT_EQ(MENU_POINTER.pointer_set.load(), 0);
    EXPECT_EQ(MENU_POINTER.hover_ran.load(), 0);
    EXPECT_EQ(MOUSE_EXCHANGE.menu_cursor_on.load(), 0);
    r.h.game.has_control = false;
    r.step(16, 192, 0);
    EXPECT_FLOAT_EQ(f32(MENU_POINTER.pointer_x), 0.7f);
    EXPECT_EQ(r.menu_lines(), std::vector<std::string>{"MENU hover on: the item under the mouse gets the focus"});
}

// The phone navigates only outside menus and the menu pointer runs only in
// them: the phone's motion is its own, the pointer stays where it was.
TEST(MouseRouting, the_phone_navigations_motion_moves_neither_the_menu_pointer_nor_the_camera) {
    Rig r;
    r.start("[mouse]\nmenu_cursor = false\nphone_navigation_sensitivity = 1\n");
    r.phone_navigating();
    const float x = f32(MENU_POINTER.pointer_x), y = f32(MENU_POINTER.pointer_y);
    r.step(16, 5000, 5000);
    EXPECT_EQ(f32(MENU_POINTER.pointer_x), x);
    EXPECT_EQ(f32(MENU_POINTER.pointer_y), y);
    EXPECT_EQ(MOUSE_EXCHANGE.motion.load(), 0u) << "the word's own motion is taken all the same";
    EXPECT_EQ(MOUSE_EXCHANGE.menu_cursor_on.load(), 0);
    EXPECT_EQ(r.camera->sets.size(), 0u);
}

TEST(MouseRouting, a_pad_right_stick_is_let_go_exactly_once) {
    Rig r;
    r.start("[mouse]\ncamera = native\n[native]\nTab = OPEN_WHEEL_MENU\n[foot]\nR = pad:RS_RIGHT\n");
    r.step(16, 0, 0, {KEY_R});
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 1u);
    EXPECT_EQ(PAD_OVERRIDES.right_stick_x.load(), 1.0f);
    r.step(16);
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 0u);

    // The wheel pointer holds it next; the pad target's release is not repeated.
    r.step(16, 100, 0, {TAB});
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 1u);
    r.step(16, 0, 0, {TAB});
    EXPECT_EQ(PAD_OVERRIDES.right_stick_owned.load(), 1u);
    EXPECT_NEAR(PAD_OVERRIDES.right_stick_x.load(), 0.4f, 1e-6);
}

TEST(MouseRouting, a_cursor_that_escapes_in_the_game_view_is_put_back_within_250_ms) {
    struct Case {
        const char* what;
        std::function<void(Rig&)> escape;
        bool posted;
        bool confine = true;  // the file's confine_cursor
    };
    const Case cases[] = {
        {"still hidden and pinned: nothing", [](Rig&) {}, false},
        {"shown again", [](Rig& r) { r.user->display_count = 0; }, true},
        {"out of its pin with confine_cursor", [](Rig& r) { r.user->clip = SCREEN; }, true},
        {"out of its pin, confine_cursor off", [](Rig& r) { r.user->clip = SCREEN; }, false, false},
        {"shown, but the window frame is being worked", [](Rig& r) {
             r.user->display_count = 0;
             MOUSE_EXCHANGE.modal_loop.store(1);
         },
         false},
        {"shown, after a click on the frame", [](Rig& r) {
             r.user->display_count = 0;
             MOUSE_EXCHANGE.frame_click.store(1);
         },
         false},
    };
    for (const Case& c : cases) {
        Rig r;
        r.start(c.confine ? "[mouse]\nconfine_cursor = true\n" : "[mouse]\nconfine_cursor = false\n");
        for (int i = 0; i < 20; ++i) r.step(16);
        EXPECT_EQ(r.policy_posts(), 0u) << c.what;
        c.escape(r);
        for (int i = 0; i < 16; ++i) r.step(16);  // 256 ms
        EXPECT_EQ(r.policy_posts() != 0, c.posted) << c.what;
        EXPECT_LE(r.policy_posts(), 2u) << c.what << ": once a check period";
    }
}

TEST(MouseRouting, entering_and_leaving_the_game_view_asks_for_the_policy_at_once) {
    Rig r;
    r.start("[mouse]\nconfine_cursor = true\n", false);
    EXPECT_EQ(MOUSE_EXCHANGE.captured.load(), 0);
    r.h.game.set_player(true);
    r.step(16);
    EXPECT_EQ(MOUSE_EXCHANGE.captured.load(), 1);
    EXPECT_EQ(r.policy_posts(), 1u);
    r.h.game.set_player(false);
    r.step(16);
    EXPECT_EQ(MOUSE_EXCHANGE.captured.load(), 0);
    EXPECT_EQ(r.policy_posts(), 2u);

    // Without the focus nothing is asked.
    r.h.game.foreground_process = 777;
    r.h.game.set_player(true);
    r.step(16);
    EXPECT_EQ(r.policy_posts(), 2u);
}

// The hook refuses a window whose procedure reads as 0: no window of the
// game's runs the policy then, and nothing is posted anywhere.
TEST(MouseRouting, without_a_hooked_window_no_request_is_posted) {
    Rig r;
    r.start("[mouse]\nconfine_cursor = true\n", false);
    new (&WINDOW_HOOK) WindowHook{};
    r.user->window_procs.clear();
    r.h.game.set_player(true);
    r.step(16);
    EXPECT_EQ(MOUSE_EXCHANGE.captured.load(), 1);
    r.user->display_count = 0;  // and the cursor shows: the periodic check asks too
    for (int i = 0; i < 20; ++i) r.step(16);
    EXPECT_EQ(WINDOW_HOOK.game_window.load(), 0u);
    EXPECT_TRUE(r.user->posted.empty());
}

TEST(MouseRouting, the_window_hook_is_reported_once) {
    Rig r;
    r.start("[mouse]\ncamera = native\n");
    new (&WINDOW_HOOK) WindowHook{};  // nothing subclassed yet
    r.step(16);
    EXPECT_EQ(r.h.new_lines(),
              std::vector<std::string>{"MOUSE window hook on window 0x6a3e (previous procedure 0x140001000)"});
    r.step(16);
    EXPECT_TRUE(r.h.new_lines().empty());
}

TEST(MouseRouting, a_direct_request_is_dropped_when_the_mouse_goes_elsewhere) {
    Rig r;
    r.start("[mouse]\ncamera = direct\n");
    r.camera->set_game_frame(1);
    r.step(16, 100, 0);
    EXPECT_EQ(r.h.state().camera_request.pending, 1);
    game_modes::lockpick();  // the mouse goes to the lockpick's stick
    r.step(16, 100, 0);
    EXPECT_EQ(r.h.state().camera_request.pending, 0);
    r.camera->set_game_frame(2);
    r.step(16);
    EXPECT_EQ(r.h.state().camera_sums.asked_heading, 0.0f) << "nothing booked from the dropped request";
}

}  // namespace
}  // namespace mx::controls::testing

namespace mx::controls::testing {
namespace {

// Aiming is the aim key held on foot: in a vehicle the camera keeps the
// vehicle's scale while the key is held, in the look redirect's scale and in
// the look actions the game reads.
TEST(MouseRouting, the_aim_key_scales_the_camera_on_foot_only) {
    constexpr config::ActionIndex LOOK_LR = 6;
    constexpr std::uint16_t LOOK_ID = 40;
    const std::string settings =
        "[options]\naim_key = Q\n[foot]\nQ = JUMP\n"
        "[mouse]\nsensitivity = 2\naim_sensitivity = 0.5\nvehicle_sensitivity = 0.25\n";
    struct Case {
        bool foot;
        bool aim_held;
        float scale;  // sensitivity x the state's and the aim's factors
    } cases[] = {
        {true, false, 2.0f},
        {true, true, 2.0f * 0.5f},
        {false, false, 2.0f * 0.25f},
        {false, true, 2.0f * 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.foot ? "on foot" : "in a vehicle") + (c.aim_held ? ", the aim key held" : ""));
        auto step = [&](Rig& r, std::int32_t dx) { return c.aim_held ? r.step(16, dx, 0, {KEY_Q}) : r.step(16, dx, 0); };
        {
            Rig r;
            r.start(settings + "camera = native\n");
            r.h.game.in_vehicle = !c.foot;
            const StepTrace f = step(r, 0);
            ASSERT_EQ(f.game->state_name.get(), c.foot ? "foot" : "vehicle");
            EXPECT_NEAR(f32(MOUSE_EXCHANGE.look_scale), c.scale * 0.0007f, 1e-9);
        }
        {
            Rig r;
            r.mapper.add_action(LOOK_LR, LOOK_ID);
            r.start(settings + "camera = look\n");
            r.h.game.in_vehicle = !c.foot;
            step(r, 0);
            step(r, 10);
            const std::optional<FoundOverride> look = find_action_override(r.mapper.key_of(LOOK_ID));
            ASSERT_TRUE(look.has_value());
            EXPECT_FLOAT_EQ(look->value, 10 * c.scale * 0.025f);
        }
    }
}

}  // namespace
}  // namespace mx::controls::testing
