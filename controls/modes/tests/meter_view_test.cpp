// The meter's picture on the game's screen (draw_meter, stage 16) over the
// engine harness and the fake game UI of harness_meter.h: creation and each
// of its failures, the wait for the movie, drawing through the movie's
// method, show and hide, and the view size.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/exchange/mouse_exchange.h"
#include "controls/modes/meter_drawing.h"
#include "controls/modes/meter_view.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_meter.h"
#include "meter_movie.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::MeterFakes;
using Lines = std::vector<std::string>;

constexpr std::uint16_t LALT = 0xA4;
const std::string INI = "[options]\npressure_key = LAlt\npressure_note = off\n";

// dx goes in the low 32 bits and dy in the high 32. Each is made unsigned before it is widened;
// otherwise a negative dx would fill dy's half with ones. For example, pack(0, 100) is 100 << 32.
std::uint64_t pack(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

// Drives the meter one frame at a time and records what it asks of the fake UI. h is declared
// before ui because ui is built on it, and t is the clock that the steps move forward.
struct MeterRig {
    EngineHarness h;
    MeterFakes ui{h};
    std::uint64_t t = 1000;

    void start(const std::string& ini = INI) {
        ASSERT_TRUE(h.start_with(ini));
        h.game.set_feed(true);
        h.game.set_player(true);
        // A first frame with no key down, so a later press counts as new. The lines logged up to
        // here are dropped.
        step(0, {});
        h.new_lines();
    }
    // Sets the clock, keys and motion before running one frame. Motion is stored on each step, so
    // a call without dy also wipes what an earlier step left.
    StepTrace step(std::uint64_t after, std::initializer_list<std::uint16_t> keys, std::int32_t dy = 0) {
        t += after;
        h.game.hold_game_keys(keys);
        MOUSE_EXCHANGE.motion.store(pack(0, dy));
        return h.frame_at(t);
    }
    // Holds the meter key: open from the end of this step, drawn from the next.
    void open() { step(16, {LALT}); }
    // Takes all new lines and keeps those starting with METER. Calling it also uses up the others,
    // which is why some tests call it just to drop what was logged so far.
    std::vector<std::string> meter_lines() {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            if (line.rfind("METER", 0) == 0) out.push_back(line);
        return out;
    }
    MeterView& view() { return h.state().meter_view; }
    // Opens the meter, makes the view and lets it be ready; the calls and
    // lines so far are dropped.
    void ready() {
        // Three steps are needed: the first opens the meter, the second makes the view from that
        // state, and the third finds the view ready and draws. Afterwards the recorded calls are
        // only those of the test itself.
        open();
        step(16, {LALT});
        ui.make_ready();
        step(16, {LALT});
        ASSERT_EQ(view().state, METER_READY);
        ui.calls.clear();
        ui.texts.clear();
        h.new_lines();
    }
};

// Each TEST_F gets its own rig, so no view, clock or recorded call carries over between tests.
struct MeterViewTest : ::testing::Test, MeterRig {};

// The # flag writes 0x before a value but prints zero as plain 0, unlike the 0x0 in the log lines.
// It is used here for an address that is not zero.
std::string hex(std::uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%#llx", static_cast<unsigned long long>(v));
    return buf;
}

TEST_F(MeterViewTest, nothing_happens_before_the_meter_first_opens) {
    start();
    for (int i = 0; i < 3; ++i) step(16, {});
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_EQ(view().state, METER_NO_VIEW);
}

TEST_F(MeterViewTest, the_first_opening_makes_a_view_of_our_movie_in_the_meter_scene) {
    start();
    open();
    EXPECT_TRUE(ui.calls.empty()) << "drawn from the state the previous step left";
    step(16, {LALT});
    // The order matters as much as the calls: the movie is made and put in its slot before the
    // view is allocated, and the view exists before a scene is looked up. A newly made scene is
    // registered last, after the view was added.
    EXPECT_EQ(ui.calls, (Lines{"describe 256 0 marlinox_meter", "make loader movie", "id 1 marlinox_meter", "slot",
                               "entry 7", "put", "allocate 4352", "view", "find MXM1", "allocate 4944", "scene 1",
                               "add", "register"}));
    // The descriptor the game was handed describes the embedded movie.
    EXPECT_EQ(MeterFakes::load<std::uint64_t>(ui.descriptor), reinterpret_cast<std::uintptr_t>(METER_MOVIE));
    EXPECT_EQ(MeterFakes::load<std::uint64_t>(ui.descriptor + 8), sizeof METER_MOVIE);
    // Record {id, handle, 134}: handle ((slot & 0x3FFFFF) + base) & 0xFFFFFFF | 0x50000000.
    EXPECT_EQ(ui.view_record[0], testing::FAKE_METER_NAME_ID);
    // By the formula above, slot 7 with a base of 0x123 gives 0x12A, and the top four bits become
    // 5. The same three words appear as ref in the log lines, where 134 reads 0x86.
    EXPECT_EQ(ui.view_record[1], 0x5000012Au);
    EXPECT_EQ(ui.view_record[2], 134u);
    EXPECT_EQ(ui.view_record_pair[1], 0u);
    EXPECT_EQ(ui.view_record_pair[0], view().view_record);
    // The whole 64 byte block is compared, so a byte set anywhere outside the fields listed here
    // fails the test.
    std::uint8_t expected[64] = {};
    // The argument's type decides how many bytes are written: 1920.0f and 1u each write four,
    // while a plain 1920.0 would write eight and run into the next field.
    auto put = [&](std::uint32_t at, auto v) { std::memcpy(expected + at, &v, sizeof v); };
    put(0x10, 1920.0f);
    put(0x14, 1080.0f);
    put(0x18, 1920.0f);
    put(0x1C, 1080.0f);
    put(0x20, testing::FAKE_METER_NAME_ID);
    put(0x24, 134u);
    put(0x2C, 1u);
    put(0x30, 1u);
    EXPECT_EQ(std::memcmp(ui.view_parameters, expected, 64), 0);
    EXPECT_EQ(MeterFakes::load<std::uint32_t>(ui.scene_made + 0x1324), 10u);
    EXPECT_EQ(view().state, METER_LOADING);
    EXPECT_EQ(view().view, ui.view);
    EXPECT_EQ(view().store_slot, 7u);
    EXPECT_EQ(meter_lines(), (Lines{"METER movie loaded, view " + hex(ui.view) +
                                    " at 1920x1080 (slot 0x7, ref [0x5a17 0x5000012a 0x86], view +b0 0x0 +b8 0x0 "
                                    "+c0 0x0 +c8 0x0 +cc 0x0 +d0 0x0 +d4 0x0, movie +18 0x0): waiting for it to be ready"}));
}

TEST_F(MeterViewTest, a_scene_of_our_tag_is_used_as_it_is_but_the_managers_default_is_not) {
    ui.scene = MeterFakes::Scene::Existing;
    start();
    open();
    step(16, {LALT});
    // ui_calls leaves out the allocations that ui.calls holds. With a scene found, the view is
    // added to it directly: no scene is made and none is registered.
    EXPECT_EQ(ui.ui_calls(), (Lines{"describe 256 0 marlinox_meter", "make loader movie", "id 1 marlinox_meter", "slot",
                                    "entry 7", "put", "view", "find MXM1", "add"}));
}

TEST_F(MeterViewTest, the_managers_default_scene_counts_as_none) {
    ui.scene = MeterFakes::Scene::Default;
    start();
    open();
    step(16, {LALT});
    // The lookup returned a scene, but not one of our tag, so a new one is made and registered
    // just as when none is found.
    EXPECT_EQ(ui.ui_calls(), (Lines{"describe 256 0 marlinox_meter", "make loader movie", "id 1 marlinox_meter", "slot",
                                    "entry 7", "put", "view", "find MXM1", "scene 1", "add", "register"}));
}

// One way to break the creation: the change made to the fakes and the reason the log has to give
// for it.
struct Failure {
    const char* reason;
    std::function<void(EngineHarness&, MeterFakes&)> shape;
};

// Bytes of the fake scene manager's room that the guarded reads fail on.
void unreadable(EngineHarness& h, MeterFakes& ui, std::uint32_t offset, std::uint32_t length) {
    // The range is entered as its start and its end, counted from the start of the scene manager's
    // room.
    const std::uint64_t at = ui.base() + testing::FAKE_SCENE_MANAGER_RVA + offset;
    h.game.unreadable.push_back({at, at + length});
}

TEST(MeterViewCreation, every_failure_is_one_line_and_the_picture_stays_off) {
    // Each row spoils one thing and leaves the rest working, so the reason logged belongs to that
    // thing alone. The allocation rows rely on the order of creation: with none left the view
    // fails, and with one left the view gets it and the scene fails.
    const Failure rows[] = {
        {"game function 0x144f97130 is not as expected",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint8_t>(meter_rva::ALLOCATE, 0x90); }},
        {"game function 0x14003b530 is not as expected",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint8_t>(meter_rva::STORE_ENTRY + 9, 0x91); }},
        {"game function 0x140eaec00 is not as expected",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint8_t>(meter_rva::RELEASE_VALUE + 2, 0); }},
        {"the movie store is not as expected",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint64_t>(meter_rva::MOVIE_STORE, 0); }},
        {"the movie store is full",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint32_t>(meter_rva::MOVIE_STORE_FULL, 0xFFFFFFFE); }},
        {"no UI scene manager yet",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint64_t>(meter_rva::SCENE_MANAGER, 0xFFFF); }},
        {"the movie store has no loader",
         [](EngineHarness& h, MeterFakes&) { h.image->place<std::uint64_t>(meter_rva::MOVIE_LOADER, 0); }},
        {"the movie store has no loader",
         [](EngineHarness& h, MeterFakes&) {
             // 0xFFFF is not null but is still refused, so the check rejects small values that
             // cannot be an object's address, not just zero.
             h.image->place<std::uint64_t>(testing::FAKE_MOVIE_LOADER_RVA + meter_layout::LOADER_WORD, 0xFFFF);
         }},
        {"the game would not make a movie of our file", [](EngineHarness&, MeterFakes& ui) { ui.movie_made = false; }},
        {"no store slot for the movie", [](EngineHarness&, MeterFakes& ui) { ui.slot = 0xFFFFFFFF; }},
        {"no store slot for the movie", [](EngineHarness&, MeterFakes& ui) { ui.entry_found = false; }},
        // Objects of the game's that it may be releasing: each is read before
        // the game is handed it.
        {"no UI scene manager yet",
         [](EngineHarness& h, MeterFakes& ui) { unreadable(h, ui, meter_layout::MANAGER_LOCK, 8); }},
        {"the movie store has no loader",
         [](EngineHarness& h, MeterFakes& ui) {
             const std::uint64_t word = ui.base() + testing::FAKE_MOVIE_LOADER_RVA + 0x800;
             h.game.unreadable.push_back({word, word + 8});
         }},
        {"no store slot for the movie", [](EngineHarness& h, MeterFakes& ui) { unreadable(h, ui, 0x1808, 8); }},
        {"the meter's scene cannot be read",
         [](EngineHarness& h, MeterFakes& ui) {
             // The scene has to exist already here: the row is about reading the kind of a scene
             // the lookup found.
             ui.scene = MeterFakes::Scene::Existing;
             unreadable(h, ui, 0x400 + meter_layout::SCENE_KIND, 4);
         }},
        {"no memory for the view", [](EngineHarness&, MeterFakes& ui) { ui.allocations_left = 0; }},
        {"no memory for the scene", [](EngineHarness&, MeterFakes& ui) { ui.allocations_left = 1; }},
    };
    for (const Failure& row : rows) {
        SCOPED_TRACE(row.reason);
        // A failure puts the view in METER_OFF for good and the rows alter the game image, so each
        // row gets a new harness.
        EngineHarness h;
        MeterFakes ui{h};
        ASSERT_TRUE(h.start_with(INI));
        h.game.set_feed(true);
        h.game.set_player(true);
        // Applied after the start and before the key is first held, so the failure happens while
        // the view is being made.
        row.shape(h, ui);
        std::uint64_t t = 1000;
        h.game.hold_game_keys({LALT});
        // The first frame opens the meter and the second tries to make the view. The other two
        // would log the reason again if the attempt were repeated.
        for (int i = 0; i < 4; ++i) h.frame_at(t += 16);
        std::vector<std::string> lines;
        for (const std::string& line : h.new_lines())
            if (line.rfind("METER", 0) == 0) lines.push_back(line);
        EXPECT_EQ(lines, (Lines{std::string("METER no meter on screen: ") + row.reason}));
        EXPECT_EQ(h.state().meter_view.state, METER_OFF);
        EXPECT_EQ(h.state().pressure.open, 1) << "the meter works without its picture";
    }
}

TEST(MeterViewCreation, against_the_real_games_code_the_check_fails_first_and_nothing_is_called) {
    EngineHarness h;  // no fake UI: the meter's functions do not hold the placeholders
    ASSERT_TRUE(h.start_with(INI));
    h.game.set_feed(true);
    h.game.set_player(true);
    h.game.hold_game_keys({LALT});
    // Seven frames, from 1000 to 1096, still give a single line.
    for (std::uint64_t t = 1000; t < 1100; t += 16) h.frame_at(t);
    std::vector<std::string> lines;
    for (const std::string& line : h.new_lines())
        if (line.rfind("METER", 0) == 0) lines.push_back(line);
    EXPECT_EQ(lines, (Lines{"METER no meter on screen: game function 0x144f97130 is not as expected"}));
}

TEST_F(MeterViewTest, a_view_never_ready_gives_up_after_10000_ms_once) {
    start();
    open();
    step(16, {LALT});
    // The wait is counted from the step that made the view, not from the one that opened the
    // meter.
    std::uint64_t created = t;
    meter_lines();
    ui.calls.clear();
    step(0, {});  // closed meanwhile: the wait goes on
    // At exactly 10000 ms it still waits, and one more millisecond ends it.
    t = created + 10000;
    step(0, {LALT});
    EXPECT_EQ(meter_lines(), Lines{});
    step(1, {LALT});
    EXPECT_EQ(meter_lines(), (Lines{"METER the view never got ready (slot 0x7, ref [0x5a17 0x5000012a 0x86], view +b0 "
                                    "0x0 +b8 0x0 +c0 0x0 +c8 0x0 +cc 0x0 +d0 0x0 +d4 0x0, movie +18 0x0): no meter on "
                                    "screen"}));
    EXPECT_EQ(view().state, METER_OFF);
    // Giving up is final: the movie becoming ready later, with the key going down and up over five
    // frames, makes no call and logs nothing.
    ui.make_ready();
    for (int i = 0; i < 5; ++i) step(16, i % 2 ? std::initializer_list<std::uint16_t>{} : std::initializer_list<std::uint16_t>{LALT});
    EXPECT_EQ(meter_lines(), Lines{});
    EXPECT_TRUE(ui.calls.empty());
}

TEST_F(MeterViewTest, once_ready_it_draws_in_the_same_step_through_the_first_path_that_runs) {
    start();
    open();
    step(16, {LALT});
    ui.make_ready();
    meter_lines();
    ui.calls.clear();
    step(16, {LALT});
    // The text goes in between enter and leave, and show comes last, so the component becomes
    // visible only with its picture in place. root.mx_draw does not run in this fake, so mx_draw
    // is tried next.
    EXPECT_EQ(ui.calls, (Lines{"allocate 208", "component", "enter", "invoke root.mx_draw", "invoke mx_draw", "leave",
                               "show"}));
    // The component shows our view.
    EXPECT_EQ(MeterFakes::load<std::uint64_t>(ui.component + 0x78), ui.view);
    EXPECT_EQ(MeterFakes::load<std::uint64_t>(ui.component + 0x80), 0u);
    EXPECT_EQ(MeterFakes::load<std::uint32_t>(ui.component + 0xC8), 2u);
    EXPECT_EQ(MeterFakes::load<std::uint16_t>(ui.component + 0xCD), 0u);
    EXPECT_EQ(MeterFakes::load<std::uint8_t>(ui.component + 0xCF), 0u);
    EXPECT_EQ(MeterFakes::load<float>(ui.component + 0x58), 2.0f);
    EXPECT_EQ(view().component, ui.component);
    Lines lines = meter_lines();
    ASSERT_EQ(lines.size(), 2u);
    // Only the beginning is compared, up to the value at +c0.
    EXPECT_EQ(lines[0].rfind("METER ready (slot 0x7, ref [0x5a17 0x5000012a 0x86], view +b0 0x0 +b8 0x0 +c0 0x", 0), 0u)
        << lines[0];
    EXPECT_EQ(lines[1], "METER drawing through mx_draw");
    // The text is the meter's picture: joined at 100%, LAlt reading ALT.
    ASSERT_EQ(ui.texts.size(), 2u);
    // Each path tried is handed the same text, so the failed first attempt has changed nothing.
    EXPECT_EQ(ui.texts[0], ui.texts[1]);
    MeterPicture picture;
    bool changed = false;
    // The expected text is built from the state after the step. That works because no motion was
    // given: the level drawn and the level left behind are the same.
    EXPECT_EQ(ui.texts[1], picture.build(h.state().pressure, 0, config::KeyCode{LALT}, changed).view());
    String hint;
    draw_label(hint, 0xA5AAB4, "MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE", 708, 234, 17, false);
    EXPECT_TRUE(ui.texts[1].ends_with(hint.view()));
    EXPECT_EQ(view().last_text.view(), ui.texts[1]);
    // Back at zero, so each enter was matched by a leave.
    EXPECT_EQ(ui.lock_depth, 0);
}

TEST_F(MeterViewTest, both_trigger_buttons_held_in_the_step_change_the_hint_it_draws) {
    // Mouse1 and Mouse2 are bound natively to the two actions named in pressure_actions, which is
    // what makes holding them count as holding the triggers.
    start(INI + "pressure_actions = SCRIPT_LT SCRIPT_RT\n[native]\nMouse2 = SCRIPT_LT\nMouse1 = SCRIPT_RT\n");
    ready();
    // The hint is the last operation of the joined picture, so comparing the end of the sent text
    // is enough.
    auto hint = [](const char* words) {
        String text;
        draw_label(text, 0xA5AAB4, words, 708, 234, 17, false);
        return std::string(text.view());
    };
    // Both natively bound trigger buttons held with the meter key.
    h.game.hold({LALT, 1, 2});
    h.frame_at(t += 16);
    ASSERT_FALSE(ui.texts.empty());
    EXPECT_TRUE(ui.texts.back().ends_with(hint("BOTH TRIGGERS - MOVE SIDEWAYS TO SPLIT")));
    // One let go: the meter key's hint again.
    h.game.hold({LALT, 1});
    h.frame_at(t += 16);
    EXPECT_TRUE(ui.texts.back().ends_with(hint("MOUSE UP / DOWN - TAP ALT TO OPEN / CLOSE")));
}

TEST_F(MeterViewTest, the_found_path_is_remembered_and_an_unchanged_picture_is_not_sent) {
    start();
    ready();
    for (int i = 0; i < 3; ++i) step(16, {LALT});
    EXPECT_TRUE(ui.calls.empty()) << "an open meter that does not move";
    step(16, {LALT}, 100);  // the level moves: a new picture
    // The motion changes the level at the end of its own step, so the new picture is sent one step
    // later. Only the remembered path is used, and no show follows because the component is
    // visible already.
    step(16, {LALT});
    EXPECT_EQ(ui.calls, (Lines{"enter", "invoke mx_draw", "leave"}));
    EXPECT_EQ(meter_lines(), Lines{});
    ui.calls.clear();
    ui.answering_path = "root.mx_draw";  // the movie no longer runs the remembered path
    step(16, {LALT}, 100);
    step(16, {LALT});
    // When the remembered path stops running, the other paths are not searched again: the lock is
    // left, the picture is hidden and the view stays off.
    EXPECT_EQ(ui.calls, (Lines{"enter", "invoke mx_draw", "leave", "hide"}));
    EXPECT_EQ(meter_lines(),
              (Lines{"METER drawing failed (the movie has no mx_draw it would run): no meter on screen"}));
    EXPECT_EQ(view().state, METER_OFF);
    EXPECT_EQ(ui.lock_depth, 0);
}

TEST_F(MeterViewTest, no_path_runs_so_the_lock_is_left_and_the_picture_is_off) {
    ui.answering_path = "";
    ui.result_to_release = true;
    start();
    open();
    step(16, {LALT});
    ui.make_ready();
    ui.calls.clear();
    meter_lines();
    step(16, {LALT});
    // The three paths are tried in order, and each result is released before the next attempt and
    // before the lock is left. There is no hide at the end, since the component was not shown yet.
    EXPECT_EQ(ui.calls, (Lines{"allocate 208", "component", "enter", "invoke root.mx_draw", "release",
                               "invoke mx_draw", "release", "invoke _root.mx_draw", "release", "leave"}));
    Lines lines = meter_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "METER drawing failed (the movie has no mx_draw it would run): no meter on screen");
    EXPECT_EQ(ui.lock_depth, 0);
    EXPECT_EQ(view().state, METER_OFF);
}

TEST(MeterViewDrawing, drawing_needs_the_root_the_manager_and_the_stock_invoke) {
    struct Row {
        const char* reason;
        std::function<void(MeterRig&)> shape;
    };
    // These rows break something after the meter has drawn once, so what was checked when the view
    // was made has to be checked again before each drawing.
    const Row rows[] = {
        {"the root's invoke is not as expected",
         [](MeterRig& r) {
             r.h.image->place<std::uint64_t>(meter_rva::READY_ROOT_CLASS + meter_layout::ROOT_INVOKE_SLOT, 0x1234);
         }},
        {"no UI scene manager", [](MeterRig& r) { r.h.image->place<std::uint64_t>(meter_rva::SCENE_MANAGER, 0); }},
        {"no UI scene manager", [](MeterRig& r) { unreadable(r.h, r.ui, meter_layout::MANAGER_LOCK, 8); }},
        {"the view has no movie root",
         [](MeterRig& r) { MeterFakes::store<std::uint64_t>(r.ui.view + meter_layout::VIEW_MOVIE, 0); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reason);
        MeterRig r;
        r.start();
        r.ready();
        row.shape(r);
        // The level has to move first: an unchanged picture is not sent, and the broken part would
        // go unnoticed.
        r.step(16, {LALT}, 100);
        r.step(16, {LALT});
        EXPECT_EQ(r.ui.calls, (Lines{"hide"})) << "no lock entered, nothing invoked";
        EXPECT_EQ(r.meter_lines(), (Lines{std::string("METER drawing failed (") + row.reason + "): no meter on screen"}));
        EXPECT_EQ(r.view().state, METER_OFF);
    }
}

TEST_F(MeterViewTest, closing_sends_one_empty_text_and_hides_and_reopening_sends_then_shows) {
    start();
    ready();
    step(16, {});  // let go after a hold-less press: a tap keeps it open
    // A second tap closes the meter. Its state changes at the end of the release step, so the
    // empty picture is sent only in the step after that.
    step(16, {LALT});
    step(16, {});
    ui.calls.clear();
    ui.texts.clear();
    step(16, {});  // drawn closed
    // The empty text is sent before the component is hidden, so no old picture is left in the
    // movie for the next show.
    EXPECT_EQ(ui.calls, (Lines{"enter", "invoke mx_draw", "leave", "hide"}));
    EXPECT_EQ(ui.texts, (Lines{""}));
    ui.calls.clear();
    step(16, {});
    step(16, {});
    EXPECT_TRUE(ui.calls.empty()) << "the empty picture is there already";
    step(16, {LALT});
    step(16, {LALT});
    // The new picture is in place before the component is shown again.
    EXPECT_EQ(ui.calls, (Lines{"enter", "invoke mx_draw", "leave", "show"}));
    // Only the calls were cleared above, so the first text is still the empty one from closing.
    ASSERT_EQ(ui.texts.size(), 2u);
    EXPECT_FALSE(ui.texts[1].empty());
    EXPECT_EQ(meter_lines(), Lines{});
}

TEST(MeterViewSize, the_widest_16_by_9_target_of_1280_or_more_else_the_first_usable_one) {
    struct Row {
        const char* name;
        std::vector<std::pair<float, float>> targets;
        float width, height;
    };
    const float nan = std::nanf("");
    // A 16:9 target under 1280 gets no preference: with 1024x576 and 1200x675 the first wins
    // although the second is wider. A size is skipped if either side is unusable, as with a width
    // of 63 or 20000, a height of 16385, or not-a-number. With nothing usable the size is
    // 1920x1080.
    const Row rows[] = {
        {"none", {}, 1920, 1080},
        {"widest 16:9", {{800, 600}, {1920, 1080}, {2560, 1440}, {2560, 1441}}, 2560, 1440},
        {"the first of equal widths", {{2560, 1440}, {2560, 1439}}, 2560, 1440},
        {"16:9 under 1280: the first usable", {{1024, 576}, {1200, 675}}, 1024, 576},
        {"no 16:9 at all", {{1600, 1200}, {3440, 1440}}, 1600, 1200},
        {"unusable sizes are skipped", {{nan, 1080}, {63, 64}, {20000, 1080}, {-1, 0}, {640, 480}}, 640, 480},
        {"all unusable", {{nan, nan}, {64, 16385}}, 1920, 1080},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EngineHarness h;
        MeterFakes ui{h};
        ui.set_render_targets(row.targets);
        // Called directly with the manager's address, so neither a configuration nor an open meter
        // is needed.
        ViewSize size = choose_meter_view_size(h.image->base() + testing::FAKE_SCENE_MANAGER_RVA);
        EXPECT_EQ(size.width, row.width);
        EXPECT_EQ(size.height, row.height);
    }
}

}  // namespace
}  // namespace mx::controls
