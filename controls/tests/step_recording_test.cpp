// A long played session, step by step, against its recording: the default
// marlinox.ini and edited ones (at the start and saved during play), every
// player state, the world map, the minigames, the pressure meter, menus and
// the menu pointer, native keys, rebinds, F11 and F8. What each step gave
// the game and the user (step_session.h) must match
// recordings/step_session.txt byte for byte.
//
// The recording is a change detector, not evidence that a change keeps the
// behaviour: a difference says that what this session plays came out
// otherwise, and a match says nothing of what it does not play. A build that
// brought back three removed behaviours (aiming in a vehicle, the phone's
// motion taken twice, the meter key held under a menu) still matched it. A
// change called free of behaviour change is held by the rules of every
// consumer of what it moved and the tests of each (the edge cases of their
// own tests); a case the session misses goes into those tests, not into the
// recording.
//
// On a difference the test prints the first differing lines with a few
// lines around them, and fails. To write the recording anew (after a
// deliberate change of behaviour), run the test with MX_RECORD=1 in the
// environment:
//     MX_RECORD=1 build/host/controls/controls_tests --gtest_filter='StepRecording.*'
// It then writes the file in the source tree (and says where) instead of
// comparing; review the difference with git before committing it.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "controls/menus/menu_checks.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/harness_devices.h"
#include "controls/tests/harness_menus.h"
#include "controls/tests/step_session.h"
#include "default_ini.h"
#include "host/native/bridge.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/native/pointer.h"

namespace mx::controls {
namespace {

using testing::Session;

// An action by its name, or by its index as #hex for the unnamed ones.
config::ActionIndex A(const char* name) {
    // The text after # is read as hex, so "#302" gives index 770. This path does not look the
    // index up in the table, so the caller must pass one below ACTION_COUNT.
    if (name[0] == '#') return static_cast<config::ActionIndex>(std::strtoul(name + 1, nullptr, 16));
    const std::optional<config::ActionIndex> a = config::find_action(standin::ACTION_HASHES, name);
    if (!a) {
        // The read lists further down are built during static initialisation, before any test body
        // runs. A misspelt name in one of them therefore ends the whole test program with this
        // message instead of failing one test.
        std::fprintf(stderr, "no action %s in the table\n", name);
        std::abort();
    }
    return *a;
}
// The order of the names matters: the session reads the actions in this order each frame and
// writes their values in the same order, so sorting a list alters the recording.
std::vector<config::ActionIndex> actions(std::initializer_list<const char*> names) {
    std::vector<config::ActionIndex> out;
    for (const char* n : names) out.push_back(A(n));
    return out;
}

// Code 3 is left out on purpose: the session counts codes 1 to 6 except 3 as mouse buttons. Held
// mouse buttons go into the system key set, while the other keys also set their byte in the game's
// two key buffers.
constexpr std::uint16_t MOUSE1 = 1, MOUSE2 = 2, MOUSE3 = 4, MOUSE4 = 5;
constexpr std::uint16_t BACKSPACE = 0x08, TAB = 0x09, ENTER = 0x0D, ESC = 0x1B, SPACE = 0x20, CAPSLOCK = 0x14;
constexpr std::uint16_t LEFT = 0x25, RIGHT = 0x27;
constexpr std::uint16_t NUM4 = 0x64, NUM5 = 0x65, NUM6 = 0x66, NUM8 = 0x68;
// Letter keys are passed as upper-case characters, whose ASCII values are the Windows virtual-key
// codes. A lower-case letter would be a different key: 'w' is 0x77, the same number as F8 here.
constexpr std::uint16_t F8 = 0x77, F11 = 0x7A;
constexpr std::uint16_t LSHIFT = 0xA0, LALT = 0xA4, COMMA = 0xBC;

// The vehicle kinds of the game's classes.
constexpr std::uint8_t CAR = 0, PLANE = 1, HELI = 5, MOTORBIKE = 7, BICYCLE = 8, BOAT = 9, TRAIN = 14;

// What the game asks for each frame on foot. A read is written down when its value or previous
// value is not 0, so idle actions leave no text. A scene that swaps in another list puts this one
// back before it ends.
const std::vector<config::ActionIndex> FOOT_READS =
    actions({"MOVE_UD", "MOVE_LR", "MOVE_UP_ONLY", "MOVE_LEFT_ONLY", "JUMP", "SPRINT", "ATTACK", "AIM", "MELEE_ATTACK",
             "INTERACT_POS", "INTERACT_NEG", "LOOK_LR", "LOOK_UD", "ENTER", "SNIPER_ZOOM_IN_SECONDARY"});
const std::vector<config::ActionIndex> CAR_READS =
    actions({"VEH_ACCELERATE", "VEH_CAR_ACCELERATE", "VEH_BRAKE", "VEH_MOVE_LR", "VEH_CAR_TURN_LR", "VEH_MOVE_UD",
             "VEH_HANDBRAKE", "VEH_SELECT_NEXT_WEAPON", "INTERACT_POS", "INTERACT_LOCKON_POS", "LOOK_LR"});
const std::vector<config::ActionIndex> FLY_READS =
    actions({"VEH_FLY_PITCH_UD", "VEH_FLY_ROLL_LR", "VEH_PLANE_PITCH_UD", "VEH_FLY_THROTTLE_UP",
             "VEH_FLY_SELECT_NEXT_WEAPON", "VEH_MOVE_UD"});
// Set by the pause menu scene and still in force through the world map scene, which puts the foot
// reads back at its end.
const std::vector<config::ActionIndex> MENU_READS =
    actions({"FRONTEND_ACCEPT", "FRONTEND_CANCEL", "GAME_MENU_ACCEPT", "FRONTEND_UP", "FRONTEND_DOWN"});

// The first line that differs, with a few lines around it.
std::string first_difference(const std::string& want, const std::string& got) {
    // getline drops each line's terminator and yields no extra empty line after a final newline,
    // so the counts printed below are counts of text lines.
    auto split = [](const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    };
    const std::vector<std::string> a = split(want), b = split(got);
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    // The index counts from 0 and the printed line number from 1. When one text is the beginning
    // of the other, i stops at the shorter one's size, and the loops below print lines from the
    // longer text alone.
    std::string out = "first difference at line " + std::to_string(i + 1) + " (recorded " + std::to_string(a.size()) +
                      " lines, now " + std::to_string(b.size()) + "):\n";
    const std::size_t from = i > 3 ? i - 3 : 0;
    for (std::size_t k = from; k < i; ++k) out += "    " + a[k] + "\n";
    // A minus marks recorded lines and a plus the lines of this run, at most four of each, so a
    // long divergence stays readable.
    for (std::size_t k = i; k < i + 4 && k < a.size(); ++k) out += "  - " + a[k] + "\n";
    for (std::size_t k = i; k < i + 4 && k < b.size(); ++k) out += "  + " + b[k] + "\n";
    return out;
}

// A host whose loader finds no display-server library at all.
void* MX_SYSV no_display_library(const char*, int) { return nullptr; }

// A key pressed for `frames` frames, then let go for one.
void press(Session& s, std::uint16_t key, int frames = 2) {
    // Holding a key changes the session's set of held keys, and the game sees it at the next step.
    // A frame is 16 ms, so the default two frames hold the key for 32 ms. Keys already held stay
    // down, which lets scenes press one key while holding another.
    s.hold({key});
    s.step(frames);
    s.let_go({key});
    // This frame makes the release visible. Without it, a second press of the same key right
    // afterwards would look like one long hold.
    s.step();
}

void on_foot_scenes(Session& s) {
    s.note("on foot: walking, the diagonal, sprinting, jumping");
    s.hold({'W'});
    s.step(3);
    // hold adds to the keys already down, so W stays held here and the two make the diagonal; the
    // next hold adds sprint to both.
    s.hold({'A'});
    s.step(2);
    s.hold({LSHIFT});
    s.step(2);
    s.let_go({'W', 'A', LSHIFT});
    s.step();
    press(s, SPACE);
    press(s, 'D', 1);

    s.note("E: a short press picks up, then interacts; held, it interacts");
    // Held for 3 frames, 48 ms, against 20 frames, 320 ms, for the second press. The 12 idle
    // frames between them, 192 ms, let anything that follows the short press appear before E goes
    // down again.
    press(s, 'E', 3);
    s.step(12);
    press(s, 'E', 20);
    s.note("X taps the wheel key; the middle button looks behind; R, G, H");
    press(s, 'X', 2);
    s.step(8);
    press(s, MOUSE3);
    press(s, 'R');
    press(s, 'G');
    press(s, 'H');

    s.note("the mouse turns the camera");
    // Motion is added to the shared counter and waits there for the next step to take it. The last
    // step of this group has no motion, so it shows whether the camera still turns after the mouse
    // has stopped.
    s.move(40, -10);
    s.step();
    s.move(-25, 5);
    s.step();
    s.step();

    s.note("Left held: the radio menu key and the [radio] layer");
    s.hold({LEFT});
    s.step(2);
    s.wheel(1);
    s.step(2);
    s.let_go({LEFT});
    s.step(2);

    s.note("native keys on foot: F, Q, Backspace, Mouse1");
    press(s, 'F');
    press(s, 'Q');
    press(s, BACKSPACE);
    // A latched press sets the button's bit without the button being held in any frame, as for a
    // click that begins and ends between two frames. The press after it covers the opposite case:
    // held for three frames with no latch.
    s.latch(MOUSE1);
    s.step();
    press(s, MOUSE1, 3);
}

void aim_scenes(Session& s) {
    s.note("aiming: [aim] in front; A and D take part values; the wheel zooms the scope");
    // Mouse2 stays down through the whole scene. press lets go of its own key alone, so the keys
    // and wheel steps below all happen while aiming.
    s.hold({MOUSE2});
    s.step(2);
    press(s, 'A');
    press(s, 'X');
    press(s, 'V');
    s.wheel(1);
    s.step(3);
    s.wheel(-1);
    s.step(3);
    s.move(30, 30);
    s.step();
    s.let_go({MOUSE2});
    s.step(2);
}

// Needs the weapons that default_session hands out. Each equip call is written with who made it,
// the runtime or the game, so the recording shows whether a change of weapon came from a key or
// from the game's own wheel.
void weapon_scenes(Session& s) {
    s.note("the weapons by number and by wheel");
    press(s, '3');
    press(s, '3');
    press(s, '5');
    press(s, '5');
    press(s, '4');
    press(s, '7');
    press(s, '1');
    s.wheel(-1);
    s.step(3);
    s.wheel(1);
    s.step(3);
    s.note("the player's own switch through the game's wheel");
    // This goes through one of the game's own equip call sites. The weapon in hand changes without
    // the runtime having chosen it, and the wheel step that follows has to start from there.
    s.g.game_equips(s.g.weapons.keys[3]);
    s.step(2);
    s.wheel(-1);
    s.step(3);

    s.note("the weapon wheel held open on Tab: the mouse points, Q and E step, the wheel steps");
    // Tab remains held until the release below, so the motion, Q, E, the wheel and the click in
    // between all fall while the weapon wheel is open.
    s.hold({TAB});
    s.step(2);
    s.move(60, -20);
    s.step();
    s.move(0, -40);
    s.step();
    press(s, 'E');
    press(s, 'Q');
    s.wheel(1);
    s.step(2);
    press(s, MOUSE1);
    s.let_go({TAB});
    s.step(2);
    s.note("a wheel step right after the wheel closed");
    // Two frames after Tab was released, so this covers the moment just after closing, when a
    // wheel step could still be taken for the open wheel. The 20 frames that follow, 320 ms, let
    // that moment pass.
    s.wheel(-1);
    s.step(2);
    s.step(20);
}

void meter_scenes(Session& s) {
    s.note("the pressure meter: tapped open, the mouse sets the level, tapped closed");
    // Held for one frame, 16 ms, to count as a tap. The later part of the scene holds the same key
    // for several frames, where letting go is what closes the meter.
    press(s, LALT, 1);
    s.step(2);
    s.move(0, 150);
    s.step();
    s.move(0, 100);
    s.step(2);
    press(s, LALT, 1);
    s.step(2);
    s.note("tapped open and down to 0% with a trigger held: let go for the game; up again: pressed again");
    press(s, LALT, 1);
    s.move(0, 400);
    s.step();
    s.hold({MOUSE1});
    s.step(3);
    s.move(0, -200);
    s.step(3);
    s.let_go_all();
    // Closes the meter again, so the held case below starts from a closed one.
    press(s, LALT, 1);
    s.step(2);
    s.note("held open: adjusted only while held");
    s.hold({LALT});
    s.step(2);
    s.move(0, -60);
    s.step();
    s.let_go({LALT});
    s.step(3);

    s.note("the safe's drill: its trigger prompts shown, its read pattern; the meter opens split");
    // The scene is recognised by what the game reads together with the prompt, so the foot reads
    // are replaced as a whole instead of extended.
    s.reads = actions({"SCRIPT_LT", "SCRIPT_RT", "SCRIPT_RRIGHT", "SCRIPT_PAD_DOWN"});
    for (int i = 0; i < 30; ++i) {
        if (i == 20) s.move(-120, 10);
        if (i == 22) s.move(0, -90);
        // The prompt is stamped with t + 16, the clock value the next step will set: at t = 100000
        // the stamp is 100016, and so is the clock during that frame. It must be stamped anew
        // before each step, or it grows older by 16 ms a frame.
        s.trigger_prompt();
        s.step();
    }
    s.hold({MOUSE1, MOUSE2});
    s.trigger_prompt();
    s.step(2);
    s.move(0, 150);
    s.step(2);
    s.let_go_all();
    s.reads = FOOT_READS;
    // Forty frames, 640 ms, with neither the prompt nor the drill's reads, so that the vehicle
    // scene does not begin with the split meter.
    s.step(40);
}

void vehicle_scenes(Session& s) {
    s.note("in a car: W at the meter's level, steering, handbrake, the radio menu, talk");
    s.driving(CAR);
    s.reads = CAR_READS;
    s.step(2);
    s.hold({'W'});
    s.step(2);
    s.hold({'A'});
    s.step(2);
    s.let_go({'A', 'W'});
    s.hold({'S', SPACE});
    s.step(2);
    s.let_go({'S', SPACE});
    s.step();
    press(s, NUM8);
    press(s, 'Q');
    s.wheel(1);
    s.step(2);
    press(s, MOUSE1);
    // Q toggles the radio layer, so the second press takes it away again before the talk keys are
    // tried.
    press(s, 'Q');
    s.step(2);
    s.note("E held: lock on with [talk] in front");
    // E goes down first and Mouse1 is pressed while the layer is in front. The opposite order,
    // with the button already held, is played in menus_in_play_scenes.
    s.hold({'E'});
    s.step(2);
    press(s, MOUSE1);
    s.let_go({'E'});
    s.step(2);
    s.note("Comma: the radio station back");
    press(s, COMMA, 2);
    s.step(40);
    s.note("the mouse in the car");
    s.move(50, 0);
    s.step();
    s.step(2);

    struct {
        std::uint8_t kind;
        const char* what;
        // The key lists stay valid as long as the array, because brace initialisation of a plain
        // aggregate extends the life of their backing arrays. Giving this struct a constructor
        // would end that and leave the lists dangling.
        std::initializer_list<std::uint16_t> keys;
    } kinds[] = {
        {MOTORBIKE, "a motorbike", {'W', 'D'}}, {BICYCLE, "a bicycle", {'W', 'Q'}},
        {BOAT, "a boat", {'W', 'A'}},           {HELI, "a helicopter", {NUM8, NUM4, 'A'}},
        {PLANE, "a plane", {NUM5, NUM6, 'W'}},  {TRAIN, "another vehicle class", {'W', 'D'}},
    };
    for (const auto& k : kinds) {
        s.note(k.what);
        // The player goes from one vehicle kind straight to the next without being on foot between
        // them, so the recording also covers a change of kind while driving.
        s.driving(k.kind);
        s.reads = k.kind == HELI || k.kind == PLANE ? FLY_READS : CAR_READS;
        s.step();
        s.hold(k.keys);
        s.step(2);
        // Without this the keys of one kind would still be down when the next begins: W from the
        // boat would add to the helicopter's keys.
        s.let_go_all();
        s.step();
    }
    s.note("a passenger: G replies, A does nothing");
    s.passenger(CAR);
    s.reads = CAR_READS;
    s.step();
    press(s, 'G');
    press(s, 'A');
    s.move(20, 20);
    s.step();
    s.note("a helicopter's passenger: the game reads the camera's zoom, the wheel zooms");
    s.passenger(HELI);
    s.reads = actions({"#052", "#053", "#055", "VEH_SELECT_NEXT_WEAPON"});
    s.step(2);
    s.wheel(1);
    s.step(3);
    // A negative count sends that many separate messages of -120, here two, not one of -240.
    s.wheel(-2);
    s.step(3);
    s.note("out of the car");
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);
}

// Leaves the player without control and the menu reads in place. The world map scene depends on
// both and must come directly after. The session also stops running the camera's look while
// control is away.
void menu_scenes(Session& s) {
    s.note("the pause menu: [menu] keys are native keys; the mouse moves the menu pointer");
    s.no_control();
    s.reads = MENU_READS;
    s.step(2);
    press(s, ENTER);
    press(s, TAB);
    press(s, 'Q');
    press(s, ESC);
    s.wheel(-1);
    s.step(2);
    s.move(120, 40);
    s.step();
    s.move(-30, 200);
    s.step();
    press(s, MOUSE1);
    s.note("over an item, as the menu hover found it");
    // The flag stays as set until it is changed, so it is cleared after the click; otherwise the
    // Mouse2 press would also count as being over an item.
    s.hover_over_item(true);
    press(s, MOUSE1);
    s.hover_over_item(false);
    press(s, MOUSE2);
    s.step(2);
}

void map_scenes(Session& s) {
    s.note("the world map: its camera runs, the keys pan, a drag pans, the wheel zooms, a click");
    // While this is set, each step stamps the map as open before the game's frame, and the fake
    // map camera then takes the pan, drag and zoom the step left in the shared record.
    s.map_open = true;
    s.step(2);
    s.hold({'W'});
    s.step(3);
    s.hold({'D'});
    s.step(2);
    s.let_go({'W', 'D'});
    s.step();
    s.hold({MOUSE1});
    s.step();
    s.move(80, 0);
    s.step();
    s.move(60, 30);
    s.step();
    s.let_go({MOUSE1});
    s.step();
    // The fake camera spends 16/60 of the stored zoom per frame. From 1.0 it takes about 0.267,
    // then 0.196, and 0.538 is left, so the opposite notch below can arrive while part of the
    // earlier zoom is still waiting.
    s.wheel(2);
    s.step(2);
    s.wheel(-1);
    s.step();
    s.note("a click that does not move");
    press(s, MOUSE1, 1);
    s.step(2);
    press(s, MOUSE3);
    press(s, MOUSE4);
    s.move(5, 5);
    s.step();
    s.note("the map closes");
    s.map_open = false;
    // 22 frames, 352 ms, pass with no new map stamp before the player gets control back, so the
    // closing of the map and the return to play are recorded apart.
    s.step(22);
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);
}

void minigame_scenes(Session& s) {
    s.note("a lockpick: the game reads its sticks; the mouse is the right stick, W the left");
    const std::vector<config::ActionIndex> lockpick =
        actions({"LOCKPICK_LEFT_LR", "LOCKPICK_LEFT_UD", "LOCKPICK_RIGHT_LR", "LOCKPICK_RIGHT_UD",
                 "LOCKPICK_SINGLE_STICK_LR", "LOCKPICK_SINGLE_STICK_UD"});
    s.reads = lockpick;
    s.step(2);
    s.move(100, 0);
    s.step();
    // A motion far beyond a usual frame's travel on both axes, after a modest one, so that the
    // recording holds both an ordinary stick value and an extreme one.
    s.move(3000, 3000);
    s.step();
    s.hold({'W'});
    s.step(2);
    s.let_go({'W'});
    s.reads = FOOT_READS;
    s.step(9);

    s.note("the safe's cable: its candidate read long enough, then the guided reads");
    s.reads = actions({"MINIGAME_MOVE_UD", "MINIGAME_MOVE_LR", "SCRIPT_RUP", "SCRIPT_RS", "SCRIPT_RRIGHT", "LOOK_LR"});
    // The candidate reads run for 10 frames, 160 ms, before the mouse moves, because these actions
    // must be seen for a while before the mouse is given to the minigame.
    s.step(10);
    s.move(70, 0);
    s.step();
    s.move(-200, 0);
    s.step();
    s.step();
    s.reads = FOOT_READS;
    s.step(24);

    s.note("the pool table: its record read alone, then placing the cue ball, adjusting the cue, the shot");
    // The game's phases are told apart by which reads join or leave: #302 is in all four lists,
    // #2fe and #2ff are there until the shot, the spin reset comes with adjusting the cue, and the
    // power action marks the shot.
    s.reads = actions({"#302"});
    s.step(12);
    s.reads = actions({"#302", "#2fe", "#2ff"});
    s.step(10);
    s.hold({'W', 'D'});
    s.step(2);
    s.let_go_all();
    s.reads = actions({"#302", "#2fe", "#2ff", "MINIGAME_POOL_RESET_SPIN"});
    s.step(4);
    s.move(30, -10);
    s.step(2);
    s.hold({'W'});
    s.step();
    s.let_go_all();
    s.reads = actions({"#302", "MINIGAME_POOL_RESET_SPIN", "MINIGAME_POOL_SET_POWER"});
    s.step(8);
    s.move(10, 10);
    s.step();
    s.reads = FOOT_READS;
    s.step(24);

    s.note("meditation: the lock tool's gauges last drawn in a menu long ago; then drawn every frame, the axes read");
    s.no_control();
    // The gauges are stamped once, with the current tick, and then 16 frames pass without control.
    // Back on foot the stamp is old, so this part shows how stale gauges are treated.
    s.gauges();
    s.step(16);
    s.on_foot();
    s.step(3);
    s.reads = actions({"SCRIPT_LEFT_AXIS_X", "SCRIPT_LEFT_AXIS_Y", "#2bb", "#2bc"});
    for (int i = 0; i < 4; ++i) {
        // A stamp is good for the tick it was made in, so the gauges are drawn again before each
        // step, including the one with the mouse motion below.
        s.gauges();
        s.step();
    }
    s.move(50, -50);
    s.gauges();
    s.step();
    s.gauges(false);
    s.step(2);
    s.reads = FOOT_READS;
    // 62 frames, 992 ms, the longest wait in this scene, so that the meditation state has time to
    // run out before fishing begins.
    s.step(62);
}

void fishing_scenes(Session& s) {
    s.note("fishing: the reel's actions live, Mouse2 held; the wheel reels");
    // Marks the mappings as live in the game's context. The mark stays until it is taken away, so
    // each scene that sets one must clear it, as done below, or later scenes would still see these
    // actions as live.
    s.live(actions({"#292", "#293"}), true);
    s.reads = actions({"MINIGAME_FISHING_RESET_CAST", "#292", "#293"});
    s.hold({MOUSE2});
    s.step(2);
    s.wheel(2);
    s.step(2);
    s.note("the hook read, then leaning");
    s.reads = actions({"MINIGAME_FISHING_RESET_CAST", "#292", "#293", "#28f", "MINIGAME_FISHING_LEAN_LEFT",
                       "MINIGAME_FISHING_LEAN_RIGHT"});
    press(s, MOUSE1);
    s.wheel(-3);
    s.step(3);
    s.let_go_all();
    s.live(actions({"#292", "#293"}), false);
    s.reads = FOOT_READS;
    s.step(6);
}

void menus_in_play_scenes(Session& s) {
    s.note("the car's vehicle and radio menu: its screen up, the tab actions live");
    s.driving(CAR);
    s.reads = CAR_READS;
    s.step();
    s.screen(CAR_MENU_SCREEN, true);
    s.live({menu_actions::GAME_MENU_TAB_LEFT}, true);
    s.step(6);
    press(s, TAB);
    press(s, 'Y');
    s.note("a menu with an accept action and the car's accelerate live: Y is the extra option");
    s.live({menu_actions::GAME_MENU_TAB_LEFT}, false);
    // Both actions are live together with the car menu's screen still up; that combination is what
    // the Y press below is about. The tab action was taken away first so that it cannot decide the
    // case.
    s.live({menu_actions::GAME_MENU_ACCEPT, menu_actions::VEH_ACCELERATE}, true);
    s.step(6);
    press(s, 'Y', 3);
    s.note("a notification's accept live over it: no accept menu");
    // Added over the two actions above, which remain live, so the notification's accept is the
    // single difference from the Y press before it.
    s.live({menu_actions::FEED_MESSAGE_ACCEPT}, true);
    s.step(6);
    press(s, 'Y');
    s.live({menu_actions::FEED_MESSAGE_ACCEPT}, false);
    s.screen(CAR_MENU_SCREEN, false);
    s.live({menu_actions::GAME_MENU_ACCEPT, menu_actions::VEH_ACCELERATE}, false);
    s.step(6);

    s.note("the radio menu's episode list: Q toggles the radio layer, the list's actions read");
    press(s, 'Q');
    s.reads = actions({"#31b", "HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT"});
    s.step(3);
    s.wheel(1);
    s.step(2);
    s.wheel(-1);
    s.step(2);
    press(s, 'Q');
    s.reads = CAR_READS;
    s.step(2);

    s.note("talk refused: a native mouse button [talk] binds already held");
    // Mouse1 must be down for a frame before E. Pressed together or the other way round, this
    // would repeat the ordinary talk case from the car scene.
    s.hold({MOUSE1});
    s.step();
    s.hold({'E'});
    s.step(2);
    s.let_go_all();
    s.step(2);

    s.note("on foot: the dialog screen of a remembered UI system, its accept live");
    s.on_foot();
    s.reads = FOOT_READS;
    testing::DialogScreen dialog(s.g.base());
    dialog.remember(1);
    s.live({menu_actions::GAME_MENU_ACCEPT}, true);
    s.step(6);
    s.move(40, 0);
    s.step();
    press(s, SPACE);
    s.live({menu_actions::GAME_MENU_ACCEPT}, false);
    // Clears the remembered slot while the dialog object still exists. The object ends with this
    // function, and the steps after this one already run without the system.
    s.forget_ui_system(1);
    s.step(6);
}

void device_scenes(Session& s) {
    s.note("a controller used (a PlayStation pad is connected): the pad takes over");
    s.connect_playstation_pad();
    // The pad is reported before each of the 30 frames, 480 ms, as a controller in steady use
    // would be. The connected pad stays in the device list for the rest of this session.
    for (int i = 0; i < 30; ++i) {
        s.pad_input();
        s.step();
    }
    s.note("a small mouse wobble keeps the pad; keys take it back");
    s.move(20, 0);
    s.step();
    s.hold({'W'});
    s.step(3);
    s.let_go_all();
    s.step();
    s.note("the pad again, then a clear mouse movement takes it back");
    for (int i = 0; i < 30; ++i) {
        s.pad_input();
        s.step();
    }
    // Two movements of 30 counts in consecutive frames, against the single 20 above that leaves
    // the pad in charge.
    s.move(30, 0);
    s.step();
    s.move(30, 0);
    s.step(3);

    s.note("the game window loses the focus with W held, then gets it back");
    s.hold({'W'});
    s.step();
    // The window loses the foreground but W stays in the held set and in the game's key buffers,
    // so any release seen in the recording comes from the controls and not from the fake keyboard.
    s.focus(false);
    s.step(3);
    s.focus(true);
    s.step(2);
    s.let_go_all();
    s.step(2);
}

void frame_source_scenes(Session& s) {
    s.note("the game's input update goes quiet: the camera's look and the action reads drive the step");
    // With this off, step no longer runs the game's input update. The controls then get their turn
    // from the camera's look and the action reads that the session makes after it.
    s.input_update = false;
    s.step(20);
    s.hold({'W'});
    s.step(3);
    s.let_go_all();
    s.step(3);
    s.note("the cameras stop too: the reads alone, every 64th");
    s.camera_updates = false;
    // The 15 foot reads over 12 frames make 180 reads. At one step per 64 reads that is two or
    // three steps, so most of these frames pass without the controls running.
    s.step(12);
    s.camera_updates = true;
    s.input_update = true;
    s.step(3);
}

void diagnostics_scenes(Session& s) {
    s.note("F11: the dump, the menu trees asked for, the name scan");
    // Gives the dump something to show: two groups whose slots point at real mappings of known
    // actions. This has to be in place before F11, since the dump is taken from the game's state
    // at that point.
    s.g.weapons.set_groups(2);
    s.g.weapons.use_slot(0, 0, {s.g.mapping_of(A("JUMP")), s.g.mapping_of(A("SPRINT"))});
    s.g.weapons.use_slot(1, 3, {s.g.mapping_of(A("ATTACK"))}, {s.g.mapping_of(A("AIM"))});
    press(s, F11);
    s.step(2);
    s.note("F8: a timeline recording of a few steps with keys");
    // The first press starts the timeline and the second, at the end of the scene, stops it, so
    // the keys between them are what it holds.
    press(s, F8);
    s.hold({'W'});
    s.step(3);
    s.let_go_all();
    press(s, SPACE);
    s.step(2);
    press(s, F8);
    s.step(2);
}

void wheel_map_scenes(Session& s) {
    s.note("the game walks its hidden mappings: the wheel's, focus mode's and the radio menu's D-pad");
    // The walks are recorded directly, outside a frame, and all four happen before the first step,
    // which then finds them together. Two of the lists repeat a code, so duplicates are covered as
    // well.
    s.game_walks_hidden_mapping(0x20500, {0x3008, 0x3008});
    s.game_walks_hidden_mapping(0x20501, {0x300A, 0x300D, 0x300A});
    s.game_walks_hidden_mapping(0x20502, {0x3003});
    s.game_walks_hidden_mapping(0x20103, {0x3001});
    s.step(20);
}

void amount_scenes(Session& s) {
    s.note("the amount screen: its accept, decrease and increase live");
    testing::FakeAmountScreen amount(s.g.base());
    amount.show(true);
    s.live({A("GAME_MENU_ACCEPT"), A("GAME_MENU_DECREASE_AMOUNT"), A("GAME_MENU_INCREASE_AMOUNT")}, true);
    s.step(20);
    press(s, 'A');
    press(s, 'D');
    // The actions and the screen are taken down in the same frame, before the fake screen goes out
    // of scope, and 20 frames follow so that the end of the amount screen is recorded too.
    s.live({A("GAME_MENU_ACCEPT"), A("GAME_MENU_DECREASE_AMOUNT"), A("GAME_MENU_INCREASE_AMOUNT")}, false);
    amount.show(false);
    s.step(20);
}

// The default file with a few lines changed, saved during play.
std::string edited_default() {
    std::string ini(config::DEFAULT_INI);
    auto replace = [&](const std::string& from, const std::string& to) {
        // Replaces the first match and leaves the text alone when there is none. If the default
        // file's wording changes, an edit can drop out here without an error; it then shows up as
        // a difference in the recording.
        const std::size_t at = ini.find(from);
        if (at != std::string::npos) ini.replace(at, from.size(), to);
    };
    // The newlines on both sides make this match the section's own header line and not a mention
    // of it in a comment. The new bindings become the first lines of the section.
    replace("\n[native]\n", "\n[native]\nP = JUMP\nInsert = SPRINT\n");
    replace("Space = JUMP\n", "");
    replace("tap_ms = 120",
            "tap_ms = 90\nrebind = SPRINT:0x3008\nrebind_copy = ENTER=JUMP\n"
            "write_actions = MELEE_ATTACK\nnative_actions = INTERACT_POS\nwrite_watch = on");
    replace("\n[foot]\n", "\n[foot]\nU = JUMP*0.5 toggle:SPRINT\nI = hold:MOVE_UD*-1 tap:JUMP\n");
    replace("\nsensitivity = 1.0\n", "\nsensitivity = 2.5\n");
    return ini;
}

void reload_scenes(Session& s) {
    s.note("marlinox.ini saved with edits: native keys, rebinds, direct writes, new bindings");
    s.save_ini(edited_default());
    // 70 frames are 1,120 ms, which gives the running controls time to notice the saved file
    // before the first key that depends on its new bindings.
    s.step(70);
    press(s, 'P');
    // U carries a toggle for SPRINT, so the first press turns it on and the second off; a single
    // press would leave it on for the keys after it.
    press(s, 'U');
    press(s, 'U');
    // 320 ms, far past the edited tap_ms of 90, so this press plays the hold half of the binding
    // and not the tap.
    press(s, 'I', 20);
    press(s, 'G');
    press(s, 'R');
    // Puts a source of the game's own into the block that the edited file writes directly. R is
    // pressed before and after, so the recording holds the direct write both without and with a
    // value from the game.
    s.game_source(A("MELEE_ATTACK"), 0x301);
    press(s, 'R');
    s.move(30, 0);
    s.step(2);
    press(s, F8);
    s.step(3);
    s.g.game_equips(s.g.weapons.keys[0]);
    s.step(3);
    press(s, F8);

    s.note("a save with problem lines");
    // The lines cover three kinds of problem: an unknown key, an unknown action and a value that
    // is not a number. They follow the complete default file, so the rest of the configuration is
    // still there to load.
    s.save_ini(std::string(config::DEFAULT_INI) +
               "\n[foot]\nNoSuchKey = JUMP\nW = NO_SUCH_ACTION\n[options]\ntap_ms = x\n");
    s.step(70);
    s.note("the default file again");
    s.save_ini(std::string(config::DEFAULT_INI));
    s.step(70);
    press(s, 'W');
}

void default_session(std::string& out) {
    // The two camera actions get no mapping in this game. This covers a table entry that the game
    // does not map; the session skips such actions when it reads values or compares binding lists.
    Session s{std::string(config::DEFAULT_INI), {A("NEXT_CAMERA"), A("PREV_CAMERA")}};
    s.start("the default marlinox.ini");
    // The items share slots in pairs, 0x30 with 0x31 and 0x50 with 0x51, so pressing one number
    // twice has a second weapon to go to. The last item is carried but not equipped.
    s.g.carry({{.hash = 0x30, .hold_slots = {0, 2}},
               {.hash = 0x31, .hold_slots = {0, 2}},
               {.hash = 0x50, .hold_slots = {0, 4}},
               {.hash = 0x51, .hold_slots = {0, 4}},
               {.hash = 0x60, .hold_slots = {0, 3}},
               {.hash = GADGET_HASHES[0], .hold_slots = {0}, .equipped = false}});

    s.note("loading: no player yet, then the world");
    // The session begins with a player present, so it has to be taken away here to play the
    // loading phase.
    s.loading();
    s.step(2);
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);

    // The scenes share one session: keys, clock, settings and seen state carry over from each to
    // the next. Step numbers and times are part of the text, so adding, moving or lengthening a
    // scene changes the recording from there to the session's end.
    on_foot_scenes(s);
    aim_scenes(s);
    weapon_scenes(s);
    meter_scenes(s);
    vehicle_scenes(s);
    minigame_scenes(s);
    fishing_scenes(s);
    menus_in_play_scenes(s);
    menu_scenes(s);
    map_scenes(s);
    device_scenes(s);
    frame_source_scenes(s);
    diagnostics_scenes(s);
    wheel_map_scenes(s);
    amount_scenes(s);
    reload_scenes(s);

    // Also writes out the count of trailing steps in which nothing changed, which would be lost if
    // the text were taken directly.
    out += s.rec.finish();
}

// A file of its own from the start: the direct camera, the phone's mouse
// navigation, the host's pad kept, the map inverted, another pressure key,
// level steps, pad targets, timed taps, a [minigame] section and a kind.
const char* const EDITED_INI = R"([options]
aim_key = Mouse2
pressure_key = CapsLock
pressure_note = off
pressure_counts = 200
pressure_actions = SCRIPT_LT SCRIPT_RT VEH_ACCELERATE
host_pad = keep
map_drag_invert = on
map_wheel_invert = on
map_pan_speed = 600
map_click_slop = 5
wheel_ms = 60
hold_ms = 150
kind.3 = boat
keybind = JUMP:Space SPRINT:LShift ATTACK:Mouse1 MOVE_LR+:Right MOVE_LR-:Left
write_actions = JUMP
log_reads = on
snap_action = JUMP
[mouse]
camera = direct
sensitivity = 1.5
invert_y = true
vertical_sensitivity = 0.5
phone_navigation_sensitivity = 1
menu_pointer_speed = 2.0
menu_click_on_item = false
vehicle_auto_center = auto
no_coast = true
[groups]
@WALK = MOVE_UD*-1 MOVE_UP_ONLY
[foot]
W = @WALK
S = MOVE_UD
Q = toggle:layer:minigame
E = short:JUMP hold:SPRINT
R = tap(0-200):ATTACK tap(100-300):RELOAD
T = pad:A pad:LS_UP
G = pad:LT pad:RS_LEFT
Z = level:+0.1
X = level:-0.1
V = SCRIPT_LT*level
[minigame : -]
W = LOCKPICK_LEFT_UD*-1
[boat]
W = VEH_ACCELERATE*level VEH_BOAT_ACCELERATE
[menu : -]
Mouse1 = key:Space
Enter = key:Space
)";

void edited_session(std::string& out) {
    Session s{EDITED_INI};
    s.start("an edited marlinox.ini from the start");
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);

    s.note("the direct camera: heading and pitch asked of the game's camera");
    s.g.camera.heading = 0.5f;
    s.g.camera.pitch = -0.1f;
    s.move(40, 10);
    s.step();
    // The fake camera keeps its old angles until it is told to take the last ones asked for. Doing
    // so after each step makes the next request start from the turned camera.
    s.g.camera.apply_last_sets();
    s.move(-10, -30);
    s.step();
    s.g.camera.apply_last_sets();
    s.step();
    s.note("aiming turns slower");
    s.hold({MOUSE2});
    s.step();
    s.move(40, 10);
    s.step();
    s.g.camera.apply_last_sets();
    s.let_go_all();
    s.step();

    s.note("walking by a group; the toggled [minigame] layer; short and held E; timed taps");
    press(s, 'W');
    // Turns the minigame layer on, so the next W is looked up there before the foot section; the
    // second Q turns it off again.
    press(s, 'Q');
    press(s, 'W');
    press(s, 'Q');
    press(s, 'E');
    s.step(4);
    // 14 frames, 224 ms, pass this file's hold_ms of 150 and play the sprint half of E. The press
    // before lasts 32 ms and plays the jump half.
    press(s, 'E', 14);
    // Held for 32 ms, which lies within the range 0-200 and outside 100-300. The 20 frames after
    // it, 320 ms, run past the end of both ranges.
    press(s, 'R');
    s.step(20);
    s.note("pad targets and the trigger level steps; a *level target");
    press(s, 'T');
    press(s, 'G');
    // The level goes down twice before V, whose target is scaled by it, so V shows a lowered
    // value. Z then brings one of the two steps back.
    press(s, 'X');
    press(s, 'X');
    press(s, 'V');
    press(s, 'Z');
    s.note("the natively bound keys and the axis halves");
    press(s, SPACE);
    press(s, RIGHT);
    press(s, LEFT);

    s.note("the meter on CapsLock");
    press(s, CAPSLOCK, 1);
    s.move(0, -80);
    s.step(2);
    press(s, CAPSLOCK, 1);
    s.step(2);

    s.note("the phone up: the mouse steps its focus; then a call");
    s.screen(PHONE_SCREEN, true);
    s.step(5);
    s.move(60, 0);
    s.step();
    s.move(0, 90);
    s.step(3);
    press(s, MOUSE1);
    s.wheel(-1);
    s.step(3);
    // The phone's screen stays up while the reads shrink to these two for 30 frames, 480 ms; the
    // change of reads is what marks the call.
    s.reads = actions({"SPRINT", "ATTACK"});
    s.step(30);
    s.move(50, 0);
    s.step(2);
    s.reads = FOOT_READS;
    s.step(25);
    s.screen(PHONE_SCREEN, false);
    s.step(4);

    s.note("a boat of the game's class 3; the host's pad kept");
    // Class 3 is not the game's boat class, which is 9. The file's line kind.3 = boat makes it
    // one, so W here comes from the [boat] section.
    s.driving(3);
    s.reads = CAR_READS;
    s.step();
    s.hold({'W'});
    s.step(2);
    s.pad_input();
    s.step(2);
    s.let_go_all();
    s.move(15, 0);
    s.step(2);
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);

    s.note("the map, inverted: drag and wheel; a click within the slop");
    s.no_control();
    s.map_open = true;
    s.step(2);
    s.hold({MOUSE1});
    s.step();
    s.move(40, 20);
    s.step();
    s.let_go_all();
    s.step();
    s.wheel(1);
    s.step(2);
    s.hold({MOUSE1});
    s.step();
    // Three counts are inside this file's map_click_slop of 5, so press and release still make a
    // click. The drag above, 40 by 20, is well outside it.
    s.move(3, 0);
    s.step();
    s.let_go_all();
    s.step(2);
    // Control is not given back here, so once the map's stamp has aged the same state serves as
    // the pause menu below.
    s.map_open = false;
    s.step(22);
    s.note("the pause menu at twice the pointer speed; a click anywhere counts");
    s.move(50, 50);
    s.step();
    // No item is reported under the pointer: with menu_click_on_item = false the click has to
    // count without one.
    press(s, MOUSE1);
    press(s, ENTER);
    s.on_foot();
    s.step(3);

    out += s.rec.finish();
}

// Under the native host: the display server's pointer in place of raw input.
void native_host_session(std::string& out) {
    // The pointer's state belongs to the process and not to the session, so leftovers of an
    // earlier test must go before this one starts.
    native::reset_pointer_listener_for_test();
    reset_native_pointer_for_test();
    // Must be set before the controls start. Every library lookup then fails, so no real display
    // server is involved and the pointer events come from the calls below.
    NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&no_display_library));
    Session s{"[native]\nMouse1 = ATTACK\nSpace = JUMP\n[foot]\nW = MOVE_UD*-1\nWheelUp = SELECT_PREV_WEAPON\n",
              {},
              {.raw_input = testing::RawInput::NativeHost, .native_host = true}};
    s.start("a small marlinox.ini under the native host");
    s.on_foot();
    s.reads = FOOT_READS;
    s.step(2);
    s.note("the listener's pointer: focus, motion, a press");
    set_native_pointer_focus(true);
    // The motion is given in 1/256 units: 10240 and -2560 stand for 40 and -10. Focus is set
    // before it, as the note's order says: focus, motion, press.
    note_native_motion(40 * 256, -10 * 256);
    s.step();
    note_native_button(0, true);
    s.step();
    // The release and the wheel notch arrive between the same two frames, so one step has to
    // handle both.
    note_native_button(0, false);
    note_native_wheel(120);
    s.step(3);
    set_native_pointer_focus(false);
    s.step(2);
    out += s.rec.finish();
    // Done again at the end so that later tests in the same process find neither this pointer
    // state nor the replaced library loader.
    native::reset_pointer_listener_for_test();
    reset_native_pointer_for_test();
    reset_native_host_for_test();
}

// What the recording's lines mean, at its top.
const char* const LEGEND =
    "# The played session of step_recording_test.cpp, step by step (MX_RECORD=1 writes it anew).\n"
    "# A change detector only: a match shows that what this session plays is unchanged, no more; it is no\n"
    "# evidence that a change keeps the behaviour (the rules of each consumer and their tests are).\n"
    "# \"-- n t=ms\" is a game frame and what the player and the game did before it; under it, what changed:\n"
    "#   log: run-log lines (seconds since the log opened)    reads: the game's reads of its actions (not 0)\n"
    "#   overrides: records of the published buffer, new or changed: NAME=value(previous)[history value@game time]\n"
    "#   pad: pad words   scales: pressure scales   keyboard: key events on the game's keyboard device\n"
    "#   input: the game's input entry calls   pointer, map: the menu pointer and map cursor records\n"
    "#   mouse: camera and cursor words   hints: prompt hints   watch, seen: read-watch flags and seen keys\n"
    "#   bindings: the game's binding lists that changed   blocks: value blocks written directly\n"
    "#   camera, toasts, meter, mapper, equip, game: what the game's fakes were asked   file: files written\n"
    "# Addresses: img+ in the game's image, obj(ACTION)+ in an action's object, @n other memory in order.\n";

TEST(StepRecording, the_played_session_matches_its_recording) {
    // The legend is part of the compared text, so a change to its wording also needs a new
    // recording.
    std::string text = LEGEND;
    default_session(text);
    edited_session(text);
    // Each session is destroyed when its function returns, before the next is built; the harness
    // underneath allows one at a time.
    native_host_session(text);

    const std::string path = std::string(MX_SOURCE_DIR) + "/controls/tests/recordings/step_session.txt";
    const char* record = std::getenv("MX_RECORD");
    // Exactly "1" writes the file; any other value, or none, compares. The writing run returns
    // before the comparison and so cannot report a difference.
    if (record != nullptr && std::string(record) == "1") {
        // Binary mode keeps the line ends as they are, for a byte for byte comparison. The unnamed
        // stream is closed at the end of this statement, before the message is printed.
        std::ofstream(path, std::ios::binary) << text;
        std::printf("recording written to %s\n", path.c_str());
        return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << "no recording at " << path << " (MX_RECORD=1 writes it)";
    // The extra parentheses around the first argument keep this from being parsed as a function
    // declaration.
    const std::string want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reports the first difference by hand, because comparing with EXPECT_EQ would print both
    // texts, which are far too long to read.
    if (want != text) ADD_FAILURE() << first_difference(want, text) << "(MX_RECORD=1 writes the recording anew)";
}

}  // namespace
}  // namespace mx::controls
