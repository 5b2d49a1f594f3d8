// Stage 5 on the engine harness: the device in use, its DEVICE lines and
// prompt hints, the PlayStation detection and the mapping refresh countdown.

#include "controls/input/device_mode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/input/pad_seen.h"
#include "controls/tests/engine_harness.h"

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

struct DeviceTest : ::testing::Test {
    void SetUp() override { ASSERT_TRUE(h.start_with(ini())); }
    virtual std::string ini() { return "[foot]\nW = JUMP\n"; }

    void run(const std::vector<Step>& steps) {
        for (const Step& s : steps) {
            SCOPED_TRACE("step at " + std::to_string(s.ms));
            pad_seen_word.store(s.pad);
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

TEST_F(DeviceTest, the_switch_to_the_controller_drops_the_waiting_wheel_notches) {
    h.state().wheel_pending = 2;
    h.state().next_wheel_pulse_ms = 100000;
    to_controller(1400);
    EXPECT_EQ(h.state().wheel_pending, 0);
}

TEST_F(DeviceTest, the_switch_to_the_controller_drops_the_toggles_without_a_line) {
    run({{500, 0, 0, true}});  // the first step's state change is behind us
    other_lines.clear();
    h.state().toggles.push_back({'Q', {}});
    h.state().toggles.push_back({'E', {}});
    to_controller(1400);
    EXPECT_TRUE(h.state().toggles.empty());
    for (const std::string& l : other_lines) EXPECT_FALSE(l.starts_with("TOGGLE")) << l;
}

TEST_F(DeviceTest, without_the_pad_hooks_auto_warns_once_and_keeps_the_keyboard) {
    h.state().hook_flags.pad = 0;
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
struct IgnoreTest : DeviceTest {
    std::string ini() override { return "[options]\nhost_pad = ignore\n[foot]\nW = JUMP\n"; }
};

TEST_F(KeepTest, keep_never_shows_controller_prompts_and_writes_no_line) {
    run({{1000, 0, 0, true}, {2000, 1}, {3000, 1}});
    EXPECT_EQ(PROMPT_HINTS.controller_prompts.load(), 0);
}

TEST_F(IgnoreTest, ignore_takes_a_controller_mode_back_at_once) {
    h.state().device_mode = DeviceMode::Controller;
    h.state().kbm_window_ms = 77;
    run({{1000, 1, 0, false, true, DeviceMode::KeyboardMouse, {TO_KEYBOARD}}, {2000, 1}});
    EXPECT_EQ(h.state().kbm_window_ms, 77u);  // no change of window here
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

TEST_F(DeviceTest, the_refresh_byte_is_held_while_the_countdown_runs) {
    h.image->place<std::uint8_t>(rva::MAPPING_READY, 1);
    h.state().refresh_countdown = 3;
    for (std::uint64_t ms : {1000, 1016, 1032}) {
        h.image->place<std::uint8_t>(rva::MAPPING_REFRESH, 0);
        h.frame_at(ms);
        EXPECT_EQ(h.game.refresh_byte(), 1);
    }
    EXPECT_EQ(h.state().refresh_countdown, 0);
    h.image->place<std::uint8_t>(rva::MAPPING_REFRESH, 0);
    h.frame_at(1048);
    EXPECT_EQ(h.game.refresh_byte(), 0);
}

TEST_F(DeviceTest, the_countdown_is_cut_to_two_while_the_mapper_byte_is_0) {
    h.image->place<std::uint8_t>(rva::MAPPING_READY, 0);
    h.state().refresh_countdown = 30;
    h.frame_at(1000);
    EXPECT_EQ(h.state().refresh_countdown, 1);
    h.frame_at(1016);
    EXPECT_EQ(h.state().refresh_countdown, 0);
}

}  // namespace
}  // namespace mx::controls
