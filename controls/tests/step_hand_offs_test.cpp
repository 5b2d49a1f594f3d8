// What one stage of the per-frame step hands a later one, seen where the
// game sees it: keys, mouse and the game's own reads in; the game's reads of
// its actions through the redirected site, the key events on its keyboard
// device, its action records and the run-log lines out. Nothing between the
// stages is set by a test.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "controls/tests/harness_play.h"
#include "default_ini.h"

namespace mx::controls {
namespace {

using testing::PlayRig;
using Events = std::vector<std::string>;

constexpr std::uint16_t MOUSE1 = 1, TAB = 0x09, SPACE = 0x20, E = 0x45, W = 0x57, LALT = 0xA4;
constexpr config::ActionIndex JUMP = 0x031, VEH_ACCELERATE = 0x0A5, VEH_CAR_ACCELERATE = 0x125;

const std::string DEFAULT_FILE(config::DEFAULT_INI);

std::vector<std::string> meter_lines(PlayRig& r) {
    std::vector<std::string> out;
    for (const std::string& line : r.h.new_lines())
        if (line.starts_with("PRESSURE")) out.push_back(line);
    return out;
}

TEST(StepHandOffs, w_at_the_wheel_with_the_default_file_reads_the_meters_level_in_the_frame_of_the_press) {
    struct Row {
        const char* name;
        std::int32_t meter_dy;  // counts the mouse moves down while the meter key is held; 500 is the full way
        float level;
    } rows[] = {
        {"the meter as it starts, at 100%", 0, 1.0f},
        {"the meter turned down to 40%", 300, 0.4f},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PlayRig r;
        r.game_action(VEH_ACCELERATE);
        r.game_action(VEH_CAR_ACCELERATE);
        ASSERT_TRUE(r.start(DEFAULT_FILE));
        r.driving(0);  // a car
        r.step(16, {});
        if (row.meter_dy != 0) {
            r.step(16, {LALT});
            r.step(16, {LALT}, 0, row.meter_dy);
            r.step(16, {});  // a moving hold closes the meter; the level stays
        }
        r.step(16, {W});
        EXPECT_FLOAT_EQ(r.read(VEH_ACCELERATE).value, row.level);
        EXPECT_FLOAT_EQ(r.read(VEH_CAR_ACCELERATE).value, row.level);
        r.step(16, {});
        EXPECT_EQ(r.read(VEH_ACCELERATE).value, 0.0f);
    }
}

TEST(StepHandOffs, a_native_trigger_held_through_zero_is_let_go_for_the_game_and_pressed_again_when_turned_up) {
    PlayRig r;
    ASSERT_TRUE(r.start("[options]\npressure_actions = SCRIPT_LT SCRIPT_RT\npressure_counts = 500\n"
                        "[native]\nMouse1 = SCRIPT_RT\n[foot]\n"));
    r.step(16, {LALT});  // a still tap opens the meter
    r.step(16, {});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    r.step(16, {MOUSE1}, 0, 500);  // down to 0%, for the next frame's hand-over
    EXPECT_EQ(r.key_events(), Events{});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"up 0x1 on 5"});
    r.step(16, {MOUSE1}, 0, -250);  // back up to 50%: a new press after the re-press window
    r.step(16, {MOUSE1});
    r.step(100, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{});
    r.step(20, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    EXPECT_EQ(meter_lines(r), (std::vector<std::string>{
                                  "PRESSURE meter open (held): the mouse sets it (100%)",
                                  "PRESSURE trigger buttons let go for the game",
                                  "PRESSURE meter turned back up at 50%: a new press of the held trigger buttons",
                                  "PRESSURE trigger buttons pressed for the game again"}));
}

TEST(StepHandOffs, a_wheel_bound_mouse_button_held_as_the_wheel_closes_reaches_the_game_300_ms_later) {
    PlayRig r;
    ASSERT_TRUE(r.start(DEFAULT_FILE));
    r.step(16, {TAB, MOUSE1});  // Tab holds the weapon wheel open; [wheel] binds Mouse1
    EXPECT_EQ(r.key_events(), Events{"down 0x7c on 5"});  // Tab's F13
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"up 0x7c on 5"});
    r.step(268, {MOUSE1});  // 284 ms after the wheel's last frame
    EXPECT_EQ(r.key_events(), Events{});
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
}

TEST(StepHandOffs, the_meter_key_opens_no_meter_while_talk_is_up) {
    PlayRig r;
    ASSERT_TRUE(r.start(DEFAULT_FILE));
    r.driving(0);
    r.step(16, {E});  // E held at the wheel puts [talk] in front
    r.step(16, {E, LALT});
    r.step(16, {E, LALT}, 0, 100);
    EXPECT_EQ(meter_lines(r), std::vector<std::string>{});
    r.step(16, {});
    r.step(16, {LALT});
    EXPECT_EQ(meter_lines(r), std::vector<std::string>{"PRESSURE meter open (held): the mouse sets it (100%)"});
}

TEST(StepHandOffs, a_direct_write_carries_the_source_the_games_own_read_saw) {
    PlayRig r;
    testing::FakeInputMapper::ValueBlock& jump = r.game_action(JUMP);
    ASSERT_TRUE(r.start("[options]\nwrite_actions = JUMP\n[foot]\nSpace = JUMP\n"));
    jump.source = 0x301;  // the game's own pad presses jump, and the game reads it
    jump.value = 1.0f;
    EXPECT_EQ(r.read(JUMP).source, 0x301u);
    jump.value = 0.0f;
    r.step(16, {});
    r.step(16, {SPACE});
    EXPECT_EQ(jump.source, 0x301u);
    EXPECT_EQ(jump.value, 1.0f);
    r.step(16, {});
    EXPECT_EQ(jump.source, RUNTIME_SOURCE_ID);
    EXPECT_EQ(jump.value, 0.0f);
}

TEST(StepHandOffs, a_keyboard_the_game_put_on_the_players_mapper_itself_gets_the_native_keys) {
    PlayRig r;
    r.device.attach_by_game(2);
    ASSERT_TRUE(r.start("[native]\nMouse1 = ATTACK\n[foot]\n"));
    EXPECT_TRUE(r.device.attached.empty());  // nothing to attach
    r.step(16, {MOUSE1});
    EXPECT_EQ(r.key_events(), Events{"down 0x1 on 5"});
    r.step(16, {});
    EXPECT_EQ(r.key_events(), Events{"up 0x1 on 5"});
}

}  // namespace
}  // namespace mx::controls
