// Stage 5 on the engine harness: the device in use, its DEVICE lines and
// prompt hints, the PlayStation detection and the mapping refresh countdown.

#include "controls/input/device_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/exchange/pad_overrides.h"
#include "controls/engine/load_config.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_devices.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeRawDevice;
namespace rva = testing::game_rva;

const std::string TO_CONTROLLER =
    "DEVICE controller in use: the host's pad goes through, the native keys' actions are on their controller "
    "buttons";
const std::string NO_PLAYSTATION = "DEVICE no PlayStation controller found: prompts keep the game's Xbox buttons";
const std::string PLAYSTATION = "DEVICE a PlayStation controller is connected: prompts show its buttons";
const std::string TO_KEYBOARD =
    "DEVICE keyboard and mouse in use: the host's pad is ignored, the native keys have their actions";
const std::string AUTO_WARNING =
    "DEVICE host_pad = auto needs the pad hooks, the input update hook and the supported build's listener "
    "registry, which are not all there: the host's pad is ignored";

// One step: what arrives before it, and what the device mode makes of it.
struct Step {
    std::uint64_t ms;
    std::uint32_t pad = 0;       // pad_seen
    std::uint32_t movement = 0;  // mouse counts
    bool key = false;            // a key of the player held in the game's state
    bool focus = true;
    DeviceMode mode = DeviceMode::KeyboardMouse;  // after the step
    std::vector<std::string> lines = {};
};

std::uint64_t wheel_word(std::int32_t notches, std::int32_t amount) {
    return std::uint64_t{static_cast<std::uint32_t>(amount)} << 32 | static_cast<std::uint32_t>(notches);
}

struct DeviceTest : ::testing::Test {
    void SetUp() override {
        before_start();
        ASSERT_TRUE(h.start_with(ini()));
    }
    virtual std::string ini() { return "[foot]\nW = JUMP\n"; }
    // The game as it is before the controls start.
    virtual void before_start() {}

    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE("step at " + std::to_string(s.ms));
            PAD_OVERRIDES.pad_seen.store(s.pad);
            MOUSE_EXCHANGE.movement_total.store(s.movement);
            if (s.key) h.game.hold_game_keys({'W'});
            else h.game.hold_game_keys({});
            h.game.foreground_process = s.focus ? testing::OWN_PROCESS_ID : 777;
            h.frame_at(s.ms);
            EXPECT_EQ(h.state().device_mode, s.mode);
            std::vector<std::string> device;
            for (const std::string& l : h.new_lines()) {
                if (l.starts_with("DEVICE")) device.push_back(l);
                if (!l.starts_with("DEVICE")) other_lines.push_back(l);
            }
            EXPECT_EQ(device, s.lines);
        }
    }
    // Into controller mode at `ms`, the last key 400 ms before.
    void to_controller(std::uint64_t ms) {
        run({{ms - 400, 0, 0, true}, {ms, 1, 0, false, true, DeviceMode::Controller, {TO_CONTROLLER, NO_PLAYSTATION}}});
    }

    EngineHarness h;
    std::vector<std::string> other_lines;  // lines of the steps that are not DEVICE lines
};

TEST_F(DeviceTest, pad_input_400_ms_after_the_last_key_switches_to_the_controller) {
    FRAME_DRIVER.next_slow_ms.store(12345);
    run({
        {1000, 0, 0, true},
        {1399, 1},  // 399 ms: not yet
        {1400, 1, 0, false, true, DeviceMode::Controller, {TO_CONTROLLER, NO_PLAYSTATION}},
    });
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 1);
    EXPECT_EQ(PROMPT_HINTS.playstation_pad.load(), 0);
    EXPECT_EQ(FRAME_DRIVER.next_slow_ms.load(), 0u);  // the slow step rebuilds the binding lists next
    run({{1416, 0, 0, true, true, DeviceMode::KeyboardMouse, {TO_KEYBOARD}}});
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 0);
}

TEST_F(DeviceTest, pad_input_without_the_focus_never_switches) {
    run({{1000, 0, 0, true}, {2000, 1, 0, false, false}, {3000, 5, 0, false, false}});
}

TEST_F(DeviceTest, in_keyboard_mode_a_single_mouse_count_is_activity) {
    run({{1000, 0, 0, true}, {1300, 0, 1}, {1699, 1}, {1700, 1, 0, false, true, DeviceMode::Controller,
                                                      {TO_CONTROLLER, NO_PLAYSTATION}}});
}

TEST_F(DeviceTest, in_controller_mode_jitter_never_takes_the_game_back) {
    to_controller(1400);
    std::vector<Step> jitter;
    for (std::uint64_t ms = 1500; ms < 4000; ms += 110)
        jitter.push_back({ms, 1, 10, false, true, DeviceMode::Controller});  // at most 30 counts a window
    run(jitter);
}

TEST_F(DeviceTest, in_controller_mode_40_counts_within_300_ms_take_the_game_back) {
    to_controller(1400);
    run({
        {2000, 0, 20, false, true, DeviceMode::Controller},  // a new window at 2000
        {2150, 0, 10, false, true, DeviceMode::Controller},
        {2300, 0, 10, false, true, DeviceMode::KeyboardMouse, {TO_KEYBOARD}},  // exactly 300 ms: same window
    });
    EXPECT_EQ(h.state().kbm_window_counts, 0u);
    EXPECT_EQ(h.state().kbm_window_ms, 2300u);
}

TEST_F(DeviceTest, in_controller_mode_counts_301_ms_after_the_window_began_start_a_new_one) {
    to_controller(1400);
    run({
        {2000, 0, 30, false, true, DeviceMode::Controller},
        {2301, 0, 30, false, true, DeviceMode::Controller},
    });
    EXPECT_EQ(h.state().kbm_window_ms, 2301u);
    EXPECT_EQ(h.state().kbm_window_counts, 30u);
}

// WheelUp is a key of the file, and a notch waits a whole second for its pulse.
struct WheelDeviceTest : DeviceTest {
    std::string ini() override { return "[options]\nwheel_gap_ms = 1000\n[foot]\nW = JUMP\nWheelUp = JUMP\n"; }
};

TEST_F(WheelDeviceTest, the_switch_to_the_controller_drops_the_waiting_wheel_notches) {
    // Three notches, of which two may wait: WheelUp pulses at once, and the
    // other waits for 1000 + 120 + 1000.
    MOUSE_EXCHANGE.wheel.store(wheel_word(3, 360));
    run({{1000, 0, 0, false}});
    run({{1400, 1, 0, false, true, DeviceMode::Controller, {TO_CONTROLLER, NO_PLAYSTATION}}});
    const StepTrace after = h.frame_at(2200);  // a waiting notch would pulse WheelUp from 2120 on
    EXPECT_FALSE(after.down_keys.has(config::KEY_WHEEL_UP));
    EXPECT_EQ(after.device->mode.get(), DeviceMode::Controller);
}

struct ToggleDeviceTest : DeviceTest {
    std::string ini() override { return "[foot]\nW = JUMP\nQ = toggle:JUMP\n"; }
    void before_start() override {
        h.game.set_player(true);
        h.game.has_control = true;
    }
    // The TOGGLE lines of one step with these keys held.
    std::vector<std::string> toggle_lines(std::uint64_t ms, std::initializer_list<std::uint16_t> keys) {
        h.game.hold_game_keys(keys);
        h.frame_at(ms);
        std::vector<std::string> out;
        for (const std::string& l : h.new_lines())
            if (l.starts_with("TOGGLE")) out.push_back(l);
        return out;
    }
};

TEST_F(ToggleDeviceTest, the_switch_to_the_controller_drops_the_toggles_without_a_line) {
    toggle_lines(500, {});  // on foot: the first step's change of state is behind us
    EXPECT_EQ(toggle_lines(600, {'Q'}), std::vector<std::string>{"TOGGLE Q on"});
    toggle_lines(616, {});
    to_controller(1400);
    for (const std::string& l : other_lines) EXPECT_FALSE(l.starts_with("TOGGLE")) << l;
    // Q again: a toggle still on would go off with this press.
    EXPECT_EQ(toggle_lines(1500, {'Q'}), std::vector<std::string>{"TOGGLE Q on"});
}

// The pad reads' group stays out: one of its sites is not the game's call.
struct NoPadHooksTest : DeviceTest {
    void before_start() override { h.image->place<std::uint8_t>(standin::GAME_SECOND_STICK_SITE, 0x90); }
};

TEST_F(NoPadHooksTest, without_the_pad_hooks_auto_warns_once_and_keeps_the_keyboard) {
    run({{1000, 0, 0, true, true, DeviceMode::KeyboardMouse, {AUTO_WARNING}}, {1400, 1}, {2000, 1}});
}

TEST_F(DeviceTest, a_different_listener_registry_check_warns_and_a_lost_requirement_switches_back) {
    to_controller(1400);
    h.image->place<std::uint8_t>(rva::LISTENER_CHECK + 3, 0x01);
    run({{1500, 1, 0, false, true, DeviceMode::KeyboardMouse, {AUTO_WARNING, TO_KEYBOARD}}, {1600, 1}});
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 0);
}

struct KeepTest : DeviceTest {
    std::string ini() override { return "[options]\nhost_pad = keep\n[foot]\nW = JUMP\n"; }
};

TEST_F(KeepTest, keep_never_shows_controller_prompts_and_writes_no_line) {
    run({{1000, 0, 0, true}, {2000, 1}, {3000, 1}});
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 0);
}

TEST_F(DeviceTest, a_reload_to_ignore_takes_a_controller_mode_back_at_once) {
    to_controller(1400);
    h.put_file("marlinox.ini", "[options]\nhost_pad = ignore\n[foot]\nW = JUMP\n");
    load_config(h.state(), false);
    h.new_lines();
    run({{1500, 1, 0, false, true, DeviceMode::KeyboardMouse, {TO_KEYBOARD}}, {2000, 1}});
    EXPECT_EQ(h.state().kbm_window_ms, 1400u);  // the window the switch to the controller opened stays
}

TEST_F(DeviceTest, a_sony_hid_pad_in_the_raw_input_list_shows_playstation_prompts) {
    struct Row {
        FakeRawDevice device;
        bool found;
    } rows[] = {
        {{}, true},
        {{.product = 0x1234}, true},  // Windows names any Sony pad
        {{.usage = 4}, true},         // a joystick
        {{.vendor = 0x045E}, false},
        {{.usage_page = 12}, false},
        {{.usage = 2}, false},  // a mouse
        {{.type = 1}, false},   // a keyboard
        {{.info_fails = true}, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.device.vendor) + " " + std::to_string(r.device.usage));
        h.game.raw_devices = {FakeRawDevice{.type = 0, .vendor = 0, .usage_page = 0, .usage = 0}, r.device};
        EXPECT_EQ(detect_playstation_pad(), r.found);
    }
    h.game.raw_devices = {FakeRawDevice{}};
    run({{1000, 0, 0, true}, {1400, 1, 0, false, true, DeviceMode::Controller, {TO_CONTROLLER, PLAYSTATION}}});
    EXPECT_EQ(PROMPT_HINTS.playstation_pad.load(), 1);
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 1);
}

TEST(PlayStationDetection, uevent_lines) {
    struct Row {
        const char* text;
        bool found;
    } rows[] = {
        {"DRIVER=sony\nHID_ID=0003:0000054C:000005C4\nHID_NAME=Wireless Controller\n", true},  // the kernel's form
        {"HID_ID=0005:0000054C:00000CE6", true},
        {"HID_ID=0003:054C:09CC\n", true},
        {"HID_ID=0003:0000054c:00000ba0\n", true},
        {"HID_ID=0003:0000054C:00000DF2\n", true},
        {"HID_ID=0003:0000054C:00000268\n", false},  // another Sony product
        {"HID_ID=0003:0000045E:000005C4\n", false},
        {"HID_ID=0003:0000054C\n", false},
        {"HID_ID=0003:0x054C:05C4\n", false},  // fields of hexadecimal digits only
        {"HID_ID=0003::05C4\n", false},
        {"HID_ID=0003:0000054C:000005C4:1\n", false},
        {"XHID_ID=0003:0000054C:000005C4\n", false},
        {"HID_NAME=x\nHID_ID=0003:0000045E:00000B13\nHID_ID=0003:0000054C:000009CC\n", true},
        {"", false},
    };
    for (const Row& r : rows) EXPECT_EQ(uevent_names_playstation_pad(r.text), r.found) << r.text;
}

// A hidraw folder with a uevent file per device number.
struct HidrawFolder {
    HidrawFolder() {
        char pattern[] = "/tmp/mx-hidraw-XXXXXX";
        root = mkdtemp(pattern);
        root += "/";
    }
    ~HidrawFolder() { std::filesystem::remove_all(root); }
    void add(int n, const std::string& uevent) {
        std::string dir = root + "hidraw" + std::to_string(n);
        mkdir(dir.c_str(), 0755);
        mkdir((dir + "/device").c_str(), 0755);
        std::ofstream(dir + "/device/uevent") << uevent;
    }
    std::string root;
};

TEST(PlayStationDetection, the_native_host_reads_the_hidraw_devices_up_to_number_31) {
    EngineHarness h({.native_host = true});
    HidrawFolder folder;
    hidraw_root = folder.root.c_str();
    folder.add(0, "HID_ID=0003:0000046D:0000C52B\n");
    EXPECT_FALSE(detect_playstation_pad());
    folder.add(31, "HID_ID=0003:0000054C:000005C4\n");
    EXPECT_TRUE(detect_playstation_pad());
    hidraw_root = HIDRAW_ROOT;
}

TEST(PlayStationDetection, a_uevent_beyond_512_bytes_is_not_read) {
    EngineHarness h({.native_host = true});
    HidrawFolder folder;
    hidraw_root = folder.root.c_str();
    folder.add(2, std::string(512, '#') + "\nHID_ID=0003:0000054C:000005C4\n");
    EXPECT_FALSE(detect_playstation_pad());
    hidraw_root = HIDRAW_ROOT;
}

// The slow step's switch of the binding lists to the controller's sources
// holds the game's mapping refresh byte for the steps after it.
struct RefreshTest : ::testing::Test, testing::DeviceGame {
    void SetUp() override {
        ASSERT_TRUE(records.start_with("[native]\nE = ENTER\n"));
        records.map_action_to_codes(action("ENTER"), {0x1045});
        step();  // E bound to its key
        h.game.foreground_process = testing::OWN_PROCESS_ID;
        h.game.hold_game_keys({'E'});
        h.frame_at(10'000);
        h.game.hold_game_keys({});
        PAD_OVERRIDES.pad_seen.store(1);
        ASSERT_EQ(h.frame_at(10'400).device->mode.get(), DeviceMode::Controller);
        const std::vector<std::string> lines = step();
        ASSERT_NE(std::find(lines.begin(), lines.end(), "DEVICE 1 binding lists hold their controller sources"),
                  lines.end());
    }
    // One step 16 ms on; whether it set the refresh byte.
    bool refresh_asked() {
        h.image->place<std::uint8_t>(rva::MAPPING_REFRESH, 0);
        h.frame_at(ms += 16);
        return h.game.refresh_byte() == 1;
    }
    std::uint64_t ms = 11'400;
};

TEST_F(RefreshTest, the_refresh_byte_is_held_for_thirty_steps) {
    h.image->place<std::uint8_t>(rva::MAPPING_READY, 1);
    for (int n = 0; n < 30; ++n) EXPECT_TRUE(refresh_asked()) << n;
    EXPECT_FALSE(refresh_asked());
}

TEST_F(RefreshTest, the_countdown_is_cut_to_two_steps_while_the_mapper_byte_is_0) {
    h.image->place<std::uint8_t>(rva::MAPPING_READY, 0);
    EXPECT_TRUE(refresh_asked());
    EXPECT_TRUE(refresh_asked());
    EXPECT_FALSE(refresh_asked());
}

}  // namespace
}  // namespace mx::controls
