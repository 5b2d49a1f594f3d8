// F11 and F8 through whole per-frame steps: the keys in the game's key
// state, the window focus, the run-log lines and the files written.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/diagnostics/dev_tools.h"
#include "controls/diagnostics/tests/diagnostics_rig.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/slow_step.h"
#include "host/process/clock.h"

namespace mx::controls {
namespace {

using testing::DiagnosticsRig;

constexpr std::uint16_t F11 = F11_KEY;
constexpr std::uint16_t F8 = F8_KEY;

std::string f11_line(int n, const char* result = "written") {
    return "F11 dump " + std::to_string(n) + ": marlinox-dump-" + std::to_string(n) + ".txt (" + result +
           "); menu trees asked; name scan " + "not started (no thread)";
}

struct DevTools : ::testing::Test {
    DiagnosticsRig rig;
    DevTools() { rig.start("[foot]\nW = MOVE_UP_ONLY\nA = MOVE_LEFT_ONLY\n"); }
    std::vector<std::string> dev_lines() {
        std::vector<std::string> out;
        for (const std::string& line : rig.h.new_lines())
            if (line.rfind("F11 ", 0) == 0 || line.rfind("F8 ", 0) == 0) out.push_back(line);
        return out;
    }
    std::uint32_t trees_asked() const { return MENU_POINTER.tree_requests.load(); }
};

TEST_F(DevTools, a_held_f11_dumps_once_and_the_next_press_takes_the_next_number) {
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    for (int i = 0; i < 5; ++i) rig.step({F11});
    rig.step({});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{});
    EXPECT_EQ(trees_asked(), 1u);

    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(2)});
    EXPECT_EQ(trees_asked(), 2u);
    EXPECT_TRUE(rig.h.has_file("marlinox-dump-1.txt"));
    EXPECT_TRUE(rig.h.has_file("marlinox-dump-2.txt"));
}

TEST_F(DevTools, a_key_held_across_a_focus_loss_is_pressed_anew_when_focus_returns) {
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    struct Away {
        const char* name;
        std::uint64_t window;
        std::uint32_t process;
    } aways[] = {{"no window in front", 0, testing::OWN_PROCESS_ID}, {"another program's window", 0x6000, 77}};
    int n = 1;
    for (const Away& away : aways) {
        SCOPED_TRACE(away.name);
        rig.h.game.foreground_window = away.window;
        rig.h.game.foreground_process = away.process;
        rig.step({F11});
        rig.step({F11});
        EXPECT_EQ(dev_lines(), std::vector<std::string>{});
        rig.h.game.foreground_window = 0x5000;
        rig.h.game.foreground_process = testing::OWN_PROCESS_ID;
        rig.step({F11});
        EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(++n)});
    }
}

TEST_F(DevTools, the_dump_begins_with_the_state_line_of_the_press) {
    rig.h.state().menu_pointer_x = 0.25f;
    rig.h.state().menu_pointer_y = 0.125f;
    rig.step({'A', 'W', F11});
    ASSERT_EQ(dev_lines(), std::vector<std::string>{f11_line(1)});
    const std::string dump = rig.h.file("marlinox-dump-1.txt");
    EXPECT_EQ(dump.substr(0, dump.find('\n')), "marlinox 0.5.2: state foot, keys A+W, menu pointer 0.250,0.125");
    EXPECT_NE(dump.find("\n\n== MAPPINGS by input context ("), std::string::npos);
    EXPECT_EQ(dump.back(), '\n');
}

TEST_F(DevTools, a_dump_that_cannot_be_written_still_asks_for_the_trees_and_keeps_its_number) {
    rig.h.win.refuse_create = true;
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(1, "FAILED")});
    EXPECT_EQ(trees_asked(), 1u);
    rig.h.win.refuse_create = false;
    rig.step({});
    rig.step({F11});
    EXPECT_EQ(dev_lines(), std::vector<std::string>{f11_line(2)});
    EXPECT_FALSE(rig.h.has_file("marlinox-dump-1.txt"));
}

TEST_F(DevTools, the_write_watch_option_follows_the_file_at_the_slow_steps_reload) {
    ControlsState& state = rig.h.state();
    EXPECT_EQ(state.write_watch_on, 0);
    for (const auto& [text, on] : {std::pair{"on", 1}, std::pair{"off", 0}, std::pair{"on", 1}}) {
        SCOPED_TRACE(text);
        rig.h.put_file("marlinox.ini", std::string("[options]\nwrite_watch = ") + text + "\n[foot]\n");
        rig.h.advance_ms(1000);
        CONTROLS_SLOT.step_lock.lock();
        run_slow_step(state, 0);
        CONTROLS_SLOT.step_lock.unlock();
        EXPECT_EQ(state.write_watch_on, on);
    }
}

}  // namespace
}  // namespace mx::controls
