#include "controls/native/native_keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "controls/bindings/section_chain.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using testing::ValuesFixture;

constexpr std::uint8_t DEVICE = 3;

// "down 0x1" / "up 0x1" per event, in the order sent.
std::vector<std::string> events(const testing::FakeInputMapper& m, std::uint64_t game_base) {
    std::vector<std::string> out;
    for (const auto& call : m.key_events) {
        EXPECT_EQ(call.keyboard, game_base + KEYBOARD_OBJECT_RVA);
        EXPECT_EQ(call.event.code & 0xFF, DEVICE);
        EXPECT_EQ(call.event.zero, 0u);
        bool down = call.event.kind == KEY_EVENT_DOWN;
        EXPECT_EQ(call.event.value, down ? 1.0f : 0.0f);
        char text[32];
        std::snprintf(text, sizeof text, "%s %#x", down ? "down" : "up", call.event.code >> 8);
        out.push_back(text);
    }
    return out;
}

struct KeysFixture : ValuesFixture {
    explicit KeysFixture(const std::string& ini) : ValuesFixture(ini) {
        state->keyboard_device_index = DEVICE;
        state->chain = build_section_chain(state->config.sections, "foot", false);
    }
    void hold(std::initializer_list<config::KeyCode> keys, std::uint64_t now) {
        frame.down_keys.clear();
        for (config::KeyCode k : keys) frame.down_keys.push_back(k);
        run(now);
    }
    std::vector<std::string> sent() { return events(mapper, frame.game_base); }
};

TEST(NativeKeys, a_native_mouse_button_bound_nowhere_in_the_chain_goes_down_and_up_once) {
    KeysFixture f("[native]\nMouse1 = ATTACK\nPageUp = NEXT_CAMERA\n[foot]\nW = MOVE_UD*-1\n");
    f.hold({1}, 0);
    f.hold({1}, 16);
    f.hold({}, 32);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"down 0x1", "up 0x1"}));
}

TEST(NativeKeys, which_down_keys_reach_the_games_keyboard) {
    const std::string native = "[native]\nMouse1 = ATTACK\nMouse2 = AIM\nMouse4 = JUMP\nPageUp = NEXT_CAMERA\n"
                               "Delete = JUMP\nQ = JUMP\nMouse3 = SNIPER_ZOOM_IN\n";
    struct Case {
        const char* what;
        std::string sections;
        std::vector<config::KeyCode> held;
        void (*shape)(Frame&);
        std::vector<std::string> sent;
    } cases[] = {
        {"navigation keys and buttons", "[foot]\n", {0x01, 0x21, 0x2E, 0x51}, nullptr,
         {"down 0x1", "down 0x21", "down 0x2e"}},  // Q is the device's own key
        {"a button the chain binds", "[foot]\nMouse1 = ATTACK\n", {0x01, 0x05}, nullptr, {"down 0x5"}},
        {"an empty binding is a binding", "[foot]\nMouse1 =\n", {0x01}, nullptr, {}},
        {"phone navigation keeps 1 and 2", "[foot]\n", {0x01, 0x02, 0x05},
         [](Frame& fr) { fr.phone_nav = true; }, {"down 0x5"}},
        {"a [wheel] button while the wheel is up", "[foot]\n[wheel]\nMouse4 = JUMP\n", {0x01, 0x05},
         [](Frame& fr) { fr.wheel_layer_recent = true; }, {"down 0x1"}},
        {"[wheel] without the wheel", "[foot]\n[wheel]\nMouse4 = JUMP\n", {0x05}, nullptr, {"down 0x5"}},
        {"withheld by the pressure check", "[foot]\n", {0x01, 0x02},
         [](Frame& fr) { fr.pressure_withheld_buttons = 1 << 2; }, {"down 0x1"}},
        {"a button with only a zoom binding", "[foot]\n", {0x04}, nullptr, {}},
    };
    for (const Case& c : cases) {
        KeysFixture f(native + c.sections);
        if (c.shape) c.shape(f.frame);
        f.frame.down_keys.clear();
        for (config::KeyCode k : c.held) f.frame.down_keys.push_back(k);
        f.run(0);
        EXPECT_EQ(f.sent(), c.sent) << c.what;
    }
}

TEST(NativeKeys, a_key_from_a_key_target_and_a_pulse_in_one_frame_goes_down_once) {
    KeysFixture f("[foot]\n");
    f.state->key_pulses.push_back({0, 0x70, 120});
    f.state->outputs.native_keys.push_back(0x70);
    f.state->outputs.native_keys.push_back(0x71);
    f.hold({}, 10);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"down 0x70", "down 0x71"}));
    f.hold({}, 20);  // the key: target let go, the pulse still live
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"down 0x70", "down 0x71", "up 0x71"}));
    f.hold({}, 120);
    EXPECT_EQ(f.sent().back(), "up 0x70");
}

TEST(NativeKeys, nothing_is_sent_until_the_keyboard_is_attached_then_every_held_key_goes_down) {
    KeysFixture f("[native]\nMouse1 = ATTACK\nEnd = JUMP\n[foot]\n");
    f.state->keyboard_device_index = 0xFF;
    f.hold({0x01, 0x23}, 0);
    f.hold({0x01, 0x23}, 16);
    EXPECT_TRUE(f.mapper.key_events.empty());
    f.state->keyboard_device_index = DEVICE;
    f.hold({0x01, 0x23}, 32);
    EXPECT_EQ(f.sent(), (std::vector<std::string>{"down 0x1", "down 0x23"}));
}

TEST(NativeKeys, a_120_ms_tap_pulse_is_live_from_its_start_until_just_before_its_end) {
    KeysFixture f("[foot]\n");
    f.mapper.add_action(0x31, 9);
    constexpr std::uint64_t t = 1000;
    f.state->action_pulses.push_back({0x31, t, 1.0f, t + 120});
    f.state->pad_pulses.push_back({t, {config::PadInputKind::LeftStick, std::bit_cast<std::uint32_t>(0.75f), 0.5f}, t + 120});
    struct Case {
        std::uint64_t now;
        bool live;
    } cases[] = {{t - 1, false}, {t, true}, {t + 119, true}, {t + 120, false}};
    for (const Case& c : cases) {
        f.state->outputs.left_stick = {0.5f, 0.0f, 0};
        f.step({}, c.now);
        const float* v = f.state->previous_values.find(0x31);
        EXPECT_EQ(v != nullptr && *v == 1.0f, c.live) << c.now;
        EXPECT_EQ(f.state->outputs.left_stick.set, c.live ? 1 : 0) << c.now;
        if (c.live) {
            EXPECT_EQ(f.state->outputs.left_stick.x, 1.0f) << c.now;  // 0.5 + 0.75 kept within 1
        }
    }
    EXPECT_TRUE(f.state->action_pulses.empty());
    EXPECT_TRUE(f.state->pad_pulses.empty());
}

}  // namespace
}  // namespace mx::controls
