// Stages 6 and 7 on the engine harness: the state name, WORLD and STATE
// lines, the two notices as toasts; show_toast on its own.

#include "controls/input/game_state.h"

#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/input/key_label.h"
#include "controls/game/toast.h"
#include "controls/tests/engine_harness.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
namespace rva = testing::game_rva;

// The text says Alt because the ini files expecting it have no pressure_key line; CtrlKeyTest
// expects the same sentence with its own key's label.
const std::string PRESSURE_TEXT = "Trigger pressure: tap Alt, then move the mouse up or down to set it.";
const std::string QUARN_TEXT =
    "QUARN's own keyboard mode was on: marlinox switched it off. Restart the game once.";
// Kinds 3 and 4 are left out on purpose: the tests use them to reach the plain "vehicle" state.
const std::string KINDS = "[options]\nkind.0 = car\nkind.5 = heli\nkind.9 = boat\n";
// The part after "TOAST not shown: " is the error text show_toast returns when the gate's code
// bytes differ.
const std::string GATE_DIFFERS = "TOAST not shown: game function 0x14225c3b0 is not as expected";

// Starts the controls on a fake game with a ready feed but no player. Tests change the fake's
// fields and then run a frame at a chosen time; nothing is noticed until that frame runs.
struct StateTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(h.start_with(ini()));
        h.game.set_feed(true);
        h.frame_at(100);  // loading: the controls start before the world is there
        // Drops the lines of the start and of the loading frame, so that later calls compare just
        // what the test itself caused.
        h.new_lines();
    }
    // SetUp calls this on the finished object, so a derived fixture's override supplies the file
    // before the controls start. A call from a constructor would not reach the override.
    virtual std::string ini() { return KINDS + "[foot]\nW = JUMP\n"; }

    // The player in the world, on foot, with control.
    void in_world() {
        // Changes the fake alone; the controls see it at the next frame, and the notices' wait
        // counts from there. It also takes the player out of a vehicle, so a test that wants one
        // sets in_vehicle afterwards. The driving flag and the vehicle kind stay as they were.
        h.game.set_player(true);
        h.game.has_control = true;
        h.game.in_vehicle = false;
    }
    // The fake records gate and post calls in one list. A gate call means an attempt was made, a
    // post means the text was handed to the game, so the tests count them apart.
    std::vector<std::string> posts() {
        std::vector<std::string> out;
        for (const testing::ToastCall& c : h.game.toasts)
            if (c.function == "post") out.push_back(c.text);
        return out;
    }
    std::size_t gate_calls() {
        std::size_t n = 0;
        for (const testing::ToastCall& c : h.game.toasts) n += c.function == "gate";
        return n;
    }

    EngineHarness h;
};

// ---- the state ------------------------------------------------------------

struct StateRow {
    bool player, control, vehicle, driving;
    std::uint8_t kind;
    const char* state;
};

// Runs the rows as successive frames of one session, 16 ms apart from 1016 on, so each row is also
// a change from the row before. The vehicle fields are expected to follow the player and the
// vehicle alone: with control lost in a vehicle of kind 3 the name is "menu", yet in_vehicle stays
// true and the kind stays 3.
void check_states(EngineHarness& h, const std::vector<StateRow>& rows) {
    std::uint64_t ms = 1000;
    for (const StateRow& r : rows) {
        SCOPED_TRACE(r.state);
        h.game.set_player(r.player);
        h.game.has_control = r.control;
        h.game.in_vehicle = r.vehicle;
        h.game.driving = r.driving;
        h.game.set_vehicle_kind(r.kind);
        const GameView game = *h.frame_at(ms += 16).game;
        EXPECT_EQ(game.state_name.get(), r.state);
        EXPECT_EQ(game.in_vehicle.get(), r.player && r.vehicle);
        EXPECT_EQ(game.vehicle_kind.get(), r.player && r.vehicle ? r.kind : 0);
    }
}

TEST_F(StateTest, the_state_names_from_the_player_and_the_vehicle) {
    check_states(h, {
                        {false, true, false, false, 0, "menu"},
                        {true, true, false, false, 0, "foot"},
                        {true, false, false, false, 0, "menu"},
                        {true, true, true, false, 0, "passenger"},
                        {true, true, true, true, 0, "car"},  // kind.0 = car by default
                        {true, true, true, true, 5, "heli"},
                        {true, true, true, true, 9, "boat"},
                        {true, true, true, true, 3, "vehicle"},  // no kind.3 line
                        {true, false, true, true, 3, "menu"},
                    });
}

struct KindsTest : StateTest {
    // Replaces KINDS instead of adding to it. Kind 5 names "truck", which is no state section, and
    // kind 0 has no line, so both must come out as "vehicle"; kind 6 shows that a good line in the
    // same file still works.
    std::string ini() override { return "[options]\nkind.5 = truck\nkind.6 = heli\n[foot]\nW = JUMP\n"; }
};

TEST_F(KindsTest, a_kind_line_naming_no_state_section_gives_vehicle) {
    check_states(h, {
                        {true, true, true, true, 5, "vehicle"},
                        {true, true, true, true, 6, "heli"},
                        {true, true, true, true, 0, "vehicle"},  // the file has no kind.0 line
                    });
}

TEST_F(StateTest, the_game_is_asked_with_the_ids_at_0x9c) {
    in_world();
    h.game.in_vehicle = true;
    h.frame_at(1000);
    // The whole list is compared, so the order of the questions and the ids passed are both fixed.
    // The list grows from frame to frame, hence the clear before the frame without a player, which
    // must ask nothing.
    EXPECT_EQ(h.game.game_calls, (std::vector<std::string>{"controller_of 1", "vehicle_of 17", "driver_of 34"}));
    h.game.game_calls.clear();
    h.game.set_player(false);
    h.frame_at(1016);
    EXPECT_TRUE(h.game.game_calls.empty());
}

TEST_F(StateTest, state_lines_follow_changes_of_state_and_kind) {
    // The rows build on each other: an expected line is the difference from the row above. The
    // kind is written whenever there is a vehicle, even for a passenger or in a menu, and going
    // from kind 3 to 4 gives a new line although the name stays "vehicle".
    struct Row {
        bool player, control, vehicle, driving;
        std::uint8_t kind;
        std::vector<std::string> lines;
    } rows[] = {
        {false, true, false, false, 0, {}},  // the set-up's step wrote "STATE menu"
        {true, true, false, false, 0, {"WORLD loaded: there is a player character", "STATE foot"}},
        {true, true, false, false, 0, {}},
        {true, true, true, false, 0, {"STATE passenger (kind 0)"}},
        {true, true, true, true, 0, {"STATE car (kind 0)"}},  // into the driver's seat
        {true, true, true, true, 3, {"STATE vehicle (kind 3)"}},
        {true, true, true, true, 4, {"STATE vehicle (kind 4)"}},  // the same name, another kind
        {true, false, true, true, 4, {"STATE menu (kind 4)"}},   // paused in the vehicle
        {true, true, false, false, 0, {"STATE foot"}},
        {false, true, false, false, 0, {"WORLD gone (loading)", "STATE menu"}},
    };
    std::uint64_t ms = 1000;
    for (const Row& r : rows) {
        h.game.set_player(r.player);
        h.game.has_control = r.control;
        h.game.in_vehicle = r.vehicle;
        h.game.driving = r.driving;
        h.game.set_vehicle_kind(r.kind);
        h.frame_at(ms += 16);
        std::vector<std::string> lines;
        // TOGGLE lines are let through as well, though no row expects one, so a toggle set off by
        // a change of state would fail the comparison.
        for (const std::string& l : h.new_lines())
            if (l.starts_with("STATE") || l.starts_with("WORLD") || l.starts_with("TOGGLE")) lines.push_back(l);
        EXPECT_EQ(lines, r.lines);
    }
}

TEST_F(StateTest, an_unreadable_player_word_is_no_player) {
    h.game.set_player(true);
    std::uint64_t word = h.game.base() + rva::PLAYER;
    h.game.unreadable.push_back({word, word + 8});
    EXPECT_EQ(h.frame_at(1000).game->state_name.get(), "menu");
    // The name "menu" could also come from missing control; this field shows that the player
    // itself was not found.
    EXPECT_EQ(h.state().world_loaded, 0);
}

// A character the game has freed, decommitted or not mapped yet: its id read
// fails, so it is no player and the game is never asked about it.
TEST_F(StateTest, a_player_pointer_that_cannot_be_read_is_no_player_and_never_handed_to_the_game) {
    const long page = sysconf(_SC_PAGESIZE);
    void* no_access = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(no_access, MAP_FAILED);
    const std::uint64_t character = h.game.base() + testing::FAKE_CHARACTER_RVA;
    // The first two rows replace the pointer with one that leads nowhere: for the second, adding
    // 0x9C gives 0x80000000008C, past the end of user space. The third keeps the good pointer and
    // blocks just the four bytes of the id, so a check of the pointer's value alone would not
    // catch it.
    struct Row {
        const char* what;
        std::uint64_t player;
        bool id_unreadable;
    } rows[] = {
        {"a no-access page", reinterpret_cast<std::uint64_t>(no_access), false},
        {"the top of user space", 0x7FFFFFFFFFF0, false},
        {"its id unreadable", character, true},
    };
    in_world();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // Each row starts again from a readable player on foot. Without that, the world would
        // already be gone from the row before and no "WORLD gone" line would be written.
        h.game.set_player(true);
        h.game.unreadable.clear();
        EXPECT_EQ(h.frame_at(1000).game->state_name.get(), "foot");
        h.new_lines();
        h.game.game_calls.clear();

        h.image->place<std::uint64_t>(rva::PLAYER, r.player);
        if (r.id_unreadable) h.game.unreadable.push_back({character + 0x9C, character + 0xA0});
        const GameView game = *h.frame_at(1016).game;
        EXPECT_EQ(game.state_name.get(), "menu");
        EXPECT_EQ(game.player.get(), 0u);
        EXPECT_TRUE(h.game.game_calls.empty());
        std::vector<std::string> lines;
        for (const std::string& l : h.new_lines())
            if (l.starts_with("WORLD") || l.starts_with("STATE")) lines.push_back(l);
        EXPECT_EQ(lines, (std::vector<std::string>{"WORLD gone (loading)", "STATE menu"}));
    }
    munmap(no_access, page);
}

TEST_F(StateTest, a_vehicle_that_cannot_be_read_is_no_vehicle) {
    in_world();
    h.game.in_vehicle = true;
    h.game.set_vehicle_kind(5);
    const std::uint64_t vehicle = h.game.base() + testing::FAKE_VEHICLE_RVA;
    // Blocks the single byte that holds the kind. The character stays readable, so the state falls
    // back to "foot" and not to "menu", and the list of calls below ends before driver_of: the
    // kind is read before the game is asked who drives.
    h.game.unreadable.push_back({vehicle + 0xFA, vehicle + 0xFB});
    const GameView game = *h.frame_at(1000).game;
    EXPECT_EQ(game.state_name.get(), "foot");
    EXPECT_FALSE(game.in_vehicle);
    EXPECT_EQ(game.vehicle_kind.get(), 0);
    EXPECT_EQ(h.game.game_calls, (std::vector<std::string>{"controller_of 1", "vehicle_of 17"}));
}

// ---- notices --------------------------------------------------------------

TEST_F(StateTest, the_pressure_notice_comes_3_s_into_the_world_and_again_after_each_load) {
    h.frame_at(500);  // loading
    in_world();
    h.frame_at(1000);
    h.frame_at(3999);
    EXPECT_TRUE(posts().empty());
    h.new_lines();
    h.frame_at(4000);
    EXPECT_EQ(posts(), (std::vector<std::string>{PRESSURE_TEXT}));
    EXPECT_EQ(h.new_lines(), (std::vector<std::string>{"TOAST shown: " + PRESSURE_TEXT}));
    // The gate is asked before the text is posted, so the front entry is the gate's call and the
    // back entry the post.
    EXPECT_EQ(h.game.toasts.front().channel, 4u);
    EXPECT_EQ(h.game.toasts.front().kind, 0xEDE11BCFu);
    EXPECT_EQ(h.game.toasts.back().seconds, 7.0f);
    EXPECT_EQ(h.game.toasts.back().feed, h.game.base() + testing::FAKE_FEED_RVA);
    h.frame_at(9000);
    EXPECT_EQ(posts().size(), 1u);

    h.game.set_player(false);  // a load re-arms it
    h.frame_at(10000);
    in_world();
    h.frame_at(11000);
    h.frame_at(13999);
    EXPECT_EQ(posts().size(), 1u);
    h.frame_at(14000);
    EXPECT_EQ(posts().size(), 2u);
}

// Control is seen lost at 3000 and back at 3500, so the notice is due at 3500 + 3000 = 6500. The
// check at 6499 rules out a wait that was merely paused, which would end at 4500, and one still
// counted from 1000, which would end at 4000.
TEST_F(StateTest, a_menu_restarts_the_wait) {
    in_world();
    h.frame_at(1000);
    h.game.has_control = false;
    h.frame_at(3000);
    h.game.has_control = true;
    h.frame_at(3500);
    h.frame_at(6499);
    EXPECT_TRUE(posts().empty());
    h.frame_at(6500);
    EXPECT_EQ(posts().size(), 1u);
}

TEST_F(StateTest, a_feed_not_ready_is_tried_again_500_ms_later) {
    struct Row {
        const char* what;
        bool feed;
        std::uint64_t ready;
        bool gate_open;
        // Zero where the feed itself is missing or not ready, since the gate is then not reached;
        // one where the gate was asked and refused.
        std::size_t gate_calls;  // by the first attempt
    } rows[] = {
        {"no feed", false, 0x20000, true, 0},
        {"feed + 0x1448 at 0xFFFF", true, 0xFFFF, true, 0},
        {"the gate says no", true, 0x20000, false, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EngineHarness& g = h;
        g.game.toasts.clear();
        // Taking the player away for one frame ends the world and arms the notice again, so every
        // row gets its own first attempt at 4000.
        g.game.set_player(false);
        g.frame_at(100);
        g.game.set_feed(r.feed, r.ready);
        g.game.toast_gate_open = r.gate_open;
        in_world();
        g.frame_at(1000);
        g.new_lines();
        g.frame_at(4000);
        EXPECT_TRUE(posts().empty());
        EXPECT_EQ(gate_calls(), r.gate_calls);
        EXPECT_TRUE(g.new_lines().empty());  // not shown yet: nothing logged
        g.frame_at(4499);
        EXPECT_EQ(gate_calls(), r.gate_calls);
        // Everything is made ready after the frame at 4499, so the post at 4500 comes from the
        // second attempt, 500 ms after the first.
        g.game.set_feed(true);
        g.game.toast_gate_open = true;
        g.frame_at(4500);
        EXPECT_EQ(posts(), (std::vector<std::string>{PRESSURE_TEXT}));
    }
}

TEST_F(StateTest, a_gate_function_not_of_the_supported_build_is_logged_once_per_arming_and_never_called) {
    // Changes one byte inside the gate's code before the notice is due. Unlike a feed that is not
    // ready, this is not tried again at 4500: the arming is used up by the one log line, and the
    // next line comes after a load, at 10000 + 3000 = 13000.
    h.image->place<std::uint8_t>(rva::TOAST_GATE + 2, 0x85);
    in_world();
    h.frame_at(1000);
    h.new_lines();
    h.frame_at(4000);
    EXPECT_EQ(h.new_lines(), (std::vector<std::string>{GATE_DIFFERS}));
    h.frame_at(4500);
    h.frame_at(9000);
    EXPECT_TRUE(h.new_lines().empty());
    h.game.set_player(false);
    h.frame_at(9500);
    in_world();
    h.frame_at(10000);
    h.new_lines();
    h.frame_at(13000);
    EXPECT_EQ(h.new_lines(), (std::vector<std::string>{GATE_DIFFERS}));
    EXPECT_TRUE(h.game.toasts.empty());
}

struct QuietTest : StateTest {
    std::string ini() override { return "[options]\npressure_note = off\n[foot]\nW = JUMP\n"; }
};

TEST_F(QuietTest, pressure_note_off_shows_and_logs_nothing) {
    in_world();
    h.frame_at(1000);
    h.new_lines();
    // The notice would be due here, and its second attempt at 4500. The empty call list shows that
    // not even the gate is asked.
    h.frame_at(4000);
    h.frame_at(4500);
    EXPECT_TRUE(h.game.toasts.empty());
    EXPECT_TRUE(h.new_lines().empty());
}

struct CtrlKeyTest : StateTest {
    std::string ini() override { return "[options]\npressure_key = RCtrl\n[foot]\nW = JUMP\n"; }
};

TEST_F(CtrlKeyTest, the_notice_names_the_pressure_key_as_the_player_reads_it) {
    in_world();
    h.frame_at(1000);
    h.frame_at(4000);
    EXPECT_EQ(posts(), (std::vector<std::string>{
                           "Trigger pressure: tap Ctrl, then move the mouse up or down to set it."}));
}

// Both notices are due at 4000. The pressure notice gives way and follows at 4000 + 7000 = 11000.
// Showing the QUARN text does not use up its arming, so after the next load it leads again, at
// 13000 + 3000 = 16000.
TEST_F(StateTest, the_quarn_notice_comes_first_and_holds_the_pressure_notice_7_s) {
    h.state().quarn_notice.arm();  // as the controls start does
    in_world();
    h.frame_at(1000);
    h.new_lines();
    h.frame_at(4000);
    EXPECT_EQ(posts(), (std::vector<std::string>{QUARN_TEXT}));
    EXPECT_EQ(h.new_lines(), (std::vector<std::string>{"TOAST shown: " + QUARN_TEXT}));
    h.frame_at(10999);
    EXPECT_EQ(posts().size(), 1u);
    h.frame_at(11000);
    EXPECT_EQ(posts(), (std::vector<std::string>{QUARN_TEXT, PRESSURE_TEXT}));

    // Armed once, it comes after every load.
    h.game.set_player(false);
    h.frame_at(12000);
    in_world();
    h.frame_at(13000);
    h.frame_at(16000);
    EXPECT_EQ(posts().back(), QUARN_TEXT);
}

TEST_F(StateTest, without_its_arming_the_quarn_notice_is_never_shown) {
    in_world();
    h.frame_at(1000);
    h.frame_at(4000);
    h.frame_at(20000);
    EXPECT_EQ(posts(), (std::vector<std::string>{PRESSURE_TEXT}));
}

// ---- show_toast and the key label -------------------------------------------

TEST_F(StateTest, show_toast_posts_the_text_without_its_nul_bytes) {
    using namespace std::string_view_literals;
    // The texts with NUL bytes need the sv suffix, as a plain literal would end at its first NUL.
    // A text that is empty, or becomes empty, is still posted.
    struct Row {
        std::string_view text;
        std::string posted;
    } rows[] = {
        {"plain", "plain"},
        {"a\0b\0\0c"sv, "abc"},
        {"\0"sv, ""},
        {"", ""},
    };
    for (const Row& r : rows) {
        h.game.toasts.clear();
        Result<bool> shown = show_toast(h.game.base(), r.text);
        ASSERT_TRUE(shown.ok());
        EXPECT_TRUE(shown.value());
        EXPECT_EQ(posts(), (std::vector<std::string>{r.posted}));
    }
}

TEST_F(StateTest, show_toast_checks_both_functions_before_calling_either) {
    struct Row {
        // The second row damages the post function and leaves the gate intact, yet no gate call
        // may be recorded: both are compared before the first call.
        std::uint32_t changed;
        const char* error;
    } rows[] = {
        {rva::TOAST_GATE, "game function 0x14225c3b0 is not as expected"},
        {rva::TOAST_POST + 9, "game function 0x14225caa0 is not as expected"},
    };
    for (const Row& r : rows) {
        std::uint8_t before = h.image->read<std::uint8_t>(r.changed);
        h.image->place<std::uint8_t>(r.changed, 0xCC);
        Result<bool> shown = show_toast(h.game.base(), "x");
        ASSERT_FALSE(shown.ok());
        EXPECT_EQ(shown.error().text(), r.error);
        EXPECT_TRUE(h.game.toasts.empty());
        // Puts the byte back so that the next row meets an intact gate; otherwise its error could
        // name the gate and not the post function.
        h.image->place<std::uint8_t>(r.changed, before);
    }
}

// The match is exact: "lalt" and names outside the six sided keys come back unchanged, and an
// empty name reads as "Alt".
TEST(PressureKeyLabel, left_and_right_keys_read_as_the_plain_key) {
    struct Row {
        std::string_view name, label;
    } rows[] = {
        {"LAlt", "Alt"}, {"RAlt", "Alt"}, {"LCtrl", "Ctrl"}, {"RCtrl", "Ctrl"}, {"LShift", "Shift"},
        {"RShift", "Shift"}, {"", "Alt"}, {"lalt", "lalt"}, {"Mouse3", "Mouse3"}, {"Alt", "Alt"},
    };
    for (const Row& r : rows) EXPECT_EQ(pressure_key_label(r.name), r.label) << r.name;
}

}  // namespace
}  // namespace mx::controls
