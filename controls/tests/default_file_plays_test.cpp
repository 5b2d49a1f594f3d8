// The default marlinox.ini played over the whole per-frame step. In each
// place the file has a section for, every key it binds there and every key
// of its [native] section is pressed in the harness game, and what the game
// sees of each target is compared, frame by frame, with what the target's
// own form says:
//   - an action (`ACTION`, `ACTION*v`, a group's members, `*level`): the
//     game's read of the action through a redirected read site gives v (the
//     meter's level for `*level`; values of one key add up and stay within
//     -1..1);
//   - `key:K`: K is down on the game's keyboard device, as the key events
//     the runtime sends to the player's controls say;
//   - a [native] pair: the game's own mapper reads the action from the
//     binding the runtime put into the action's mapping, with the key down
//     on the game's keyboard device (its own key state, or the runtime's key
//     events for the mouse buttons and the arrow and editing keys, which the
//     device never hands the mapper itself).
// A plain form is on in the frame of the press and off in the first frame
// the key is up; `tap:` from the press for its window, `short:` from the
// release for its window when the key was let go before hold_ms, `hold:` from
// the first frame at hold_ms until the release.
//
// The other forms (`weapon:`, `pad:`, `layer:`, `level:` and anything
// `toggle:`) have their own step-level tests; a key bound only to them has
// no row here. A toggle's key is pressed a second time after its row, so
// that the next row starts without it.
//
// Keys and targets come from the parsed file; the expected values come only
// from the forms, so the table checks the step, not the parser.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/native/native_keys.h"
#include "controls/tests/harness_devices.h"
#include "default_ini.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using config::ActionIndex;
using config::BindingTarget;
using config::KeyCode;
using config::TargetKind;

constexpr KeyCode MOUSE2 = 2, WHEEL_UP = 0x100, WHEEL_DOWN = 0x101, LALT = 0xA4;
constexpr std::uint32_t KEY_ENTRY_TAG = 0xF000;  // a key entry in a game binding
constexpr std::uint32_t RUNTIME_SOURCE = 0xF000FF;

bool is_mouse_button(KeyCode k) { return k == 1 || k == 2 || k == 4 || k == 5 || k == 6; }
bool is_wheel(KeyCode k) { return k == WHEEL_UP || k == WHEEL_DOWN; }
// The arrow and editing keys.
bool is_navigation(KeyCode k) { return (k >= 0x21 && k <= 0x28) || k == 0x2D || k == 0x2E; }

std::string key_name(KeyCode k) { return std::string(config::format_key_name(k).view()); }
std::string action_name(ActionIndex a) { return std::string(config::lookup_action_name(a).view()); }
std::string number(float v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(v));
    return text;
}
std::string value_suffix(float v) { return v == 1.0f ? "" : "*" + number(v); }

// Where the player is, as the game's objects say it, and the sections the
// file's parents chain for that place.
struct Place {
    const char* name;
    const char* state;  // the state the run log names
    bool menu = false;
    bool vehicle = false;
    bool driving = true;
    std::uint8_t kind = 0;
    bool aim = false;  // the aim key held throughout
    std::vector<std::string> chain;
};

const Place PLACES[] = {
    {.name = "foot", .state = "foot", .chain = {"foot", "common"}},
    {.name = "aim", .state = "foot", .aim = true, .chain = {"aim", "foot", "common"}},
    {.name = "car", .state = "car", .vehicle = true, .kind = 0, .chain = {"car", "vehicle", "common"}},
    {.name = "plane", .state = "plane", .vehicle = true, .kind = 1, .chain = {"plane", "vehicle", "common"}},
    {.name = "heli", .state = "heli", .vehicle = true, .kind = 5, .chain = {"heli", "vehicle", "common"}},
    {.name = "motorbike", .state = "motorbike", .vehicle = true, .kind = 7,
     .chain = {"motorbike", "vehicle", "common"}},
    {.name = "bicycle", .state = "bicycle", .vehicle = true, .kind = 8, .chain = {"bicycle", "vehicle", "common"}},
    {.name = "boat", .state = "boat", .vehicle = true, .kind = 9, .chain = {"boat", "vehicle", "common"}},
    // A kind the file names no section for.
    {.name = "vehicle", .state = "vehicle", .vehicle = true, .kind = 3, .chain = {"vehicle", "common"}},
    {.name = "passenger", .state = "passenger", .vehicle = true, .driving = false,
     .chain = {"passenger", "vehicle", "common"}},
    {.name = "menu", .state = "menu", .menu = true, .chain = {"menu"}},
};

// Keys of a place the table leaves out, each for its reason.
struct Exclusion {
    const char* place;
    KeyCode key;
    const char* why;
};
const Exclusion EXCLUSIONS[] = {
    // While [aim] aliases the scope's zoom keys, the zoom by wheel takes the
    // wheel keys before the bindings: a notch holds F17 after a tap of F19
    // for a time the notches give (wheel_zoom_test).
    {"aim", WHEEL_UP, "zoom by wheel"},
    {"aim", WHEEL_DOWN, "zoom by wheel"},
    // The aim key itself is held through the whole place.
    {"aim", MOUSE2, "the aim key"},
};

// What the game sees of one target.
enum class Seen { Action, KeyboardKey, NativeAction };
enum class Form { Plain, Tap, Short, Hold };

struct Expected {
    Seen seen = Seen::Action;
    std::uint32_t what = 0;  // the action index or the key
    float value = 1.0f;
    Form form = Form::Plain;
    std::uint64_t from_ms = 0, to_ms = 0;  // the window of tap: and short:
    std::string text;
};

struct Row {
    KeyCode key = 0;
    std::vector<Expected> expected;
    bool toggles = false;  // its binding has toggle: targets
};

// One press: the first frame with the key down and the first with it up.
struct Press {
    std::uint64_t at = 0, release = 0;
    std::uint64_t held_at = 0;  // the first down frame at or past hold_ms; 0: never
};

bool live(const Expected& e, const Press& p, std::uint64_t now, std::uint64_t tap_ms) {
    std::uint64_t from = e.from_ms, to = e.to_ms;
    if (from == 0 && to == 0) to = tap_ms;
    switch (e.form) {
        case Form::Plain:
            return now >= p.at && now < p.release;
        case Form::Tap:
            return now >= p.at + from && now < p.at + to;
        case Form::Short:
            return p.held_at == 0 && now >= p.release + from && now < p.release + to;
        case Form::Hold:
            return p.held_at != 0 && now >= p.held_at && now < p.release;
    }
    return false;
}

using ReadFn = const standin::GameValueRecord*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t,
                                                                          std::uint32_t, std::uint64_t);

// The harness game with the default file, the player in one place, every
// action of the game's table in its input mapper and every [native] action
// with one mapping whose binding holds the pad's entries.
struct DefaultGame {
    testing::DeviceGame g;
    const Place& place;
    bool keyboard_on_mapper;
    ReadFn read = nullptr;
    std::map<ActionIndex, std::uint64_t> mappings;
    std::uint64_t t = 1000;
    std::set<KeyCode> held;
    std::size_t events_taken = 0;
    std::set<KeyCode> keyboard;  // down on the game's keyboard device by the runtime's events
    std::uint64_t tap_ms = 0, hold_ms = 0, wheel_ms = 0;
    std::vector<std::string> faults;

    static std::uint16_t id(ActionIndex a) { return static_cast<std::uint16_t>(a + 1); }

    // keyboard_on_mapper: the game has its keyboard device on one of the
    // player's mapper's device slots already; otherwise the runtime attaches it.
    explicit DefaultGame(const Place& where, bool keyboard_on_mapper = false)
        : place(where), keyboard_on_mapper(keyboard_on_mapper) {
        standin::place_value_read_callers(*g.h.image);
        // The game's own read of its actions through one of its second-kind
        // read sites (the main site would run its fallback frame step between
        // the harness's frames, as no input update is seen here).
        read = reinterpret_cast<ReadFn>(g.base() +
                                        standin::action_value_caller(standin::GAME_ACTION_VALUE_B_SITES[0]));
        for (ActionIndex a = 0; a < config::ACTION_COUNT; ++a) g.mapper.add_action(a, id(a));
        if (keyboard_on_mapper) g.h.image->place<std::uint8_t>(MAPPER_DEVICE_SLOTS_RVA, g.device.index);
    }

    ControlsState& state() { return g.state(); }
    const config::Config& config() { return g.state().config; }
    ActionIndex action(std::string_view name) { return *config::find_action(state().action_table.span(), name); }

    bool start() {
        if (!g.records.start_with(std::string(config::DEFAULT_INI))) return false;
        // The game's bindings of the [native] actions: one pad entry each,
        // two for an action the pad presses with two inputs (the file gives
        // such an action a second key).
        std::map<ActionIndex, std::set<KeyCode>> keys_of;
        for (const config::NativeBinding& b : config().native_bindings) keys_of[action(b.action.view())].insert(b.key);
        for (const auto& [a, keys] : keys_of) {
            std::vector<std::uint32_t> pad = {0x1000 + a};
            if (keys.size() > 1) pad.push_back(0x2000 + a);
            std::uint64_t m = g.records.mapping(0x20000 + a, g.records.binding_of_codes(pad));
            g.mapper.set_mappings(a, id(a), {m});
            mappings[a] = m;
        }
        tap_ms = config().options.tap_ms;
        hold_ms = config().options.hold_ms;
        wheel_ms = config().options.wheel_ms;

        g.h.game.set_feed(true);
        g.h.game.set_player(true);
        g.h.game.has_control = !place.menu;
        g.h.game.in_vehicle = place.vehicle;
        g.h.game.driving = place.driving;
        g.h.game.set_vehicle_kind(place.kind);
        if (place.aim) held.insert(MOUSE2);
        next();
        next();
        const std::string entered_line = std::string("STATE ") + place.state;
        bool entered = false;
        for (const std::string& line : g.h.new_lines())
            entered |= line == entered_line || line.starts_with(entered_line + " (");
        // The slow step binds the [native] keys and attaches the keyboard.
        g.records.slow_step();
        t += 1000;
        for (int i = 0; i < 3; ++i) next();
        t += 400;
        return entered;
    }

    // The user leaves the pressure meter at `level`: the meter key held, the
    // mouse moved down, the key let go.
    void set_meter_level(float level) {
        const auto counts = static_cast<std::int32_t>(std::lround((1.0f - level) * config().options.pressure_counts));
        held.insert(LALT);
        next();
        add_motion(MOUSE_EXCHANGE.motion, 0, counts);
        next();
        held.erase(LALT);
        next();
        next();
        t += 400;
    }

    // The next frame, 16 ms on.
    void next() {
        t += 16;
        step();
    }

    // One frame at `t` with the keys of `held` down: keyboard keys in the
    // game's key state, mouse buttons in the system's.
    void step() {
        std::uint8_t bytes[256] = {};
        g.h.game.system_keys.clear();
        for (KeyCode k : held) {
            if (is_mouse_button(k))
                g.h.game.system_keys.insert(k);
            else if (!is_wheel(k))
                bytes[k & 0xFF] = 0x80;
        }
        g.h.image->place_bytes(testing::game_rva::KEY_BUFFERS, bytes);
        g.h.image->place_bytes(testing::game_rva::KEY_BUFFERS + 256, bytes);
        g.h.frame_at(t);
        take_events();
    }

    void take_events() {
        const auto& events = g.mapper.key_events;
        for (; events_taken < events.size(); ++events_taken) {
            const GameKeyEvent& e = events[events_taken].event;
            if ((e.code & 0xFF) != g.device.index) continue;  // not the game's keyboard
            const auto key = static_cast<KeyCode>(e.code >> 8);
            if (e.kind == KEY_EVENT_DOWN && e.value == 1.0f) keyboard.insert(key);
            if (e.kind == KEY_EVENT_UP) keyboard.erase(key);
        }
    }

    // ---- what the game sees ---------------------------------------------------
    float read_value(ActionIndex a) {
        const standin::GameValueRecord* r = read(0, 0, 0, g.mapper.key_of(id(a)));
        if (r == nullptr) return std::nanf("");
        return r->value != 0.0f && r->source != RUNTIME_SOURCE ? std::nanf("") : r->value;
    }
    bool device_holds(KeyCode k) {
        if (keyboard.count(k)) return true;
        return !is_mouse_button(k) && !is_navigation(k) && !is_wheel(k) && held.count(k);
    }
    bool mapper_reads(ActionIndex a) {
        auto m = mappings.find(a);
        if (m == mappings.end()) return false;
        for (const GameSourceEntry& e : testing::FakeMapperRecords::entries(g.records.binding_in(m->second)))
            if (e.tag == KEY_ENTRY_TAG && device_holds(static_cast<KeyCode>(e.code))) return true;
        return false;
    }

    // ---- the rows -----------------------------------------------------------------
    const config::ConfigSection* section(const std::string& name) {
        for (const config::ConfigSection& s : config().sections)
            if (s.name.view() == name) return &s;
        return nullptr;
    }
    // The first binding of the key along the place's sections.
    const config::KeyBinding* binding(KeyCode key, const std::vector<std::string>& chain) {
        for (const std::string& name : chain)
            if (const config::ConfigSection* s = section(name))
                for (const config::KeyBinding& b : s->bindings)
                    if (b.key == key) return &b;
        return nullptr;
    }

    std::vector<Row> rows(float level) {
        std::set<KeyCode> keys;
        for (const std::string& name : place.chain)
            if (const config::ConfigSection* s = section(name))
                for (const config::KeyBinding& b : s->bindings) keys.insert(b.key);
        for (const config::NativeBinding& b : config().native_bindings) keys.insert(b.key);
        std::vector<Row> out;
        for (KeyCode key : keys) {
            bool excluded = false;
            for (const Exclusion& x : EXCLUSIONS) excluded |= place.name == std::string(x.place) && x.key == key;
            if (excluded) continue;
            Row row;
            row.key = key;
            const config::KeyBinding* b = binding(key, place.chain);
            if (b != nullptr)
                for (const BindingTarget& target : b->targets) {
                    if (target.toggle) {
                        row.toggles = true;
                        continue;
                    }
                    Expected e;
                    e.seen = Seen::Action;
                    e.form = target.tap      ? Form::Tap
                             : target.short_ ? Form::Short
                             : target.hold   ? Form::Hold
                                             : Form::Plain;
                    e.from_ms = target.from_ms;
                    e.to_ms = target.to_ms;
                    const char* prefix = target.tap ? "tap:" : target.short_ ? "short:" : target.hold ? "hold:" : "";
                    if (target.kind == TargetKind::ActionByIndex) {
                        e.what = static_cast<std::uint32_t>(target.action_index);
                        const bool by_level = target.value == config::LEVEL_VALUE;
                        e.value = by_level ? level : target.value;
                        e.text = prefix + action_name(e.what) + (by_level ? "*level" : value_suffix(target.value));
                    } else if (target.kind == TargetKind::KeyAlias) {
                        e.seen = Seen::KeyboardKey;
                        e.what = target.alias_key;
                        e.text = prefix + std::string("key:") + key_name(target.alias_key);
                    } else {
                        continue;
                    }
                    row.expected.push_back(e);
                }
            // A [native] mouse button reaches the game only while no section
            // of the chain binds it (aiming puts [aim] in front on foot).
            std::vector<std::string> chain = place.chain;
            if (std::string(place.name) == "foot" && key == MOUSE2) chain.insert(chain.begin(), "aim");
            const bool reaches = !is_mouse_button(key) || binding(key, chain) == nullptr;
            for (const config::NativeBinding& nb : config().native_bindings)
                if (nb.key == key && reaches) {
                    Expected e;
                    e.seen = Seen::NativeAction;
                    e.what = action(nb.action.view());
                    e.text = "[native] " + std::string(nb.action.view());
                    row.expected.push_back(e);
                }
            if (!row.expected.empty()) out.push_back(row);
        }
        return out;
    }

    // ---- one press ------------------------------------------------------------------
    void check(const Row& row, const Press& press, const char* how) {
        std::set<std::uint64_t> times = {press.at - 16, press.at, press.release};
        for (std::uint64_t at = press.at; at < press.release; at += 16) times.insert(at);
        for (const Expected& e : row.expected) {
            std::uint64_t from = e.from_ms, to = e.to_ms;
            if (from == 0 && to == 0) to = tap_ms;
            std::uint64_t base = e.form == Form::Short ? press.release : press.at;
            if (e.form == Form::Tap || e.form == Form::Short)
                for (std::uint64_t at : {base + from - (from > 0 ? 1 : 0), base + from, base + to - 1, base + to})
                    times.insert(at);
            if (e.form == Form::Hold) times.insert({press.at + hold_ms - 1, press.at + hold_ms});
        }
        times.insert(*times.rbegin() + 16);
        Press p = press;
        std::set<std::string> reported;                        // each target's first fault
        std::map<std::string, std::vector<std::string>> wrong;  // the targets by what went wrong when
        for (std::uint64_t at : times) {
            t = at;
            if (at >= p.at && at < p.release) {
                held.insert(row.key);
                if (p.held_at == 0 && at >= p.at + hold_ms) p.held_at = at;
            } else {
                held.erase(row.key);
            }
            if (is_wheel(row.key) && at == p.at) add_wheel(MOUSE_EXCHANGE.wheel, row.key == WHEEL_UP ? 1 : -1,
                                                          row.key == WHEEL_UP ? 120 : -120);
            step();
            // What each action or key should be: the sum of its live targets'
            // values; down while any of its targets is live.
            std::map<std::pair<Seen, std::uint32_t>, float> sums;
            std::set<std::pair<Seen, std::uint32_t>> down;
            for (const Expected& e : row.expected)
                if (live(e, p, at, tap_ms)) {
                    sums[{e.seen, e.what}] += e.value;
                    down.insert({e.seen, e.what});
                }
            for (const Expected& e : row.expected) {
                const bool on = down.count({e.seen, e.what}) != 0;
                std::string got, want;
                bool right = true;
                if (e.seen == Seen::Action) {
                    const float v = std::clamp(sums[{e.seen, e.what}], -1.0f, 1.0f), r = read_value(e.what);
                    right = std::fabs(r - v) < 1e-6f;
                    got = number(r);
                    want = number(v);
                } else {
                    const bool seen = e.seen == Seen::KeyboardKey ? keyboard.count(e.what) != 0 : mapper_reads(e.what);
                    right = seen == on;
                    got = seen ? "down" : "up";
                    want = on ? "down" : "up";
                }
                if (!right && reported.insert(e.text).second) {
                    const bool down_then = at < p.release;
                    const long offset = static_cast<long>(at) - static_cast<long>(down_then ? p.at : p.release);
                    wrong[std::string(down_then ? "press" : "release") + (offset < 0 ? "" : "+") +
                          std::to_string(offset) + " ms: " + got + ", not " + want]
                        .push_back(e.text);
                }
            }
        }
        for (const auto& [when, targets] : wrong) {
            std::string line = std::string(place.name) + " " + key_name(row.key) + " (" + how + ") at " + when + ":";
            for (const std::string& text : targets) line += " " + text;
            faults.push_back(line);
        }
        // A toggle switched on by the press is switched off again.
        if (row.toggles) {
            held.insert(row.key);
            next();
            held.erase(row.key);
            next();
        }
        t += 400;
    }

    void play(const Row& row) {
        bool timed_hold = false;
        for (const Expected& e : row.expected) timed_hold |= e.form == Form::Hold;
        // A wheel key is down for wheel_ms from its notch.
        const std::uint64_t quick = is_wheel(row.key) ? wheel_ms : 100;
        check(row, {t, t + quick}, "quick press");
        if (timed_hold && !is_wheel(row.key)) check(row, {t, t + hold_ms + 64}, "long press");
    }
};

std::string listed(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& line : lines) out += "\n  " + line;
    return out;
}

void PrintTo(const Place& place, std::ostream* out) { *out << place.name; }

// Each place with the game's keyboard device as the game may leave it: not
// on the player's mapper (the runtime attaches it), or on it already.
using PlaceAndKeyboard = std::tuple<Place, bool>;

struct DefaultFilePlays : ::testing::TestWithParam<PlaceAndKeyboard> {};

TEST_P(DefaultFilePlays, every_key_gives_the_game_what_its_targets_say_from_the_frame_of_the_press) {
    const auto& [place, keyboard_on_mapper] = GetParam();
    DefaultGame game(place, keyboard_on_mapper);
    ASSERT_TRUE(game.start()) << "the player is not in " << place.state;
    // The meter is closed at the start with its level at 100%.
    const std::vector<Row> rows = game.rows(1.0f);
    ASSERT_FALSE(rows.empty());
    for (const Row& row : rows) game.play(row);
    EXPECT_TRUE(game.faults.empty()) << "of " << rows.size() << " keys:" << listed(game.faults);
}

INSTANTIATE_TEST_SUITE_P(Places, DefaultFilePlays, ::testing::Combine(::testing::ValuesIn(PLACES), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<PlaceAndKeyboard>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_keyboard_already_on_the_mapper" : "");
                         });

// `*level` follows the meter: left at 40% by the user, W's throttle reads 0.4.
TEST(DefaultFileLevel, the_level_targets_read_the_level_the_user_left_the_meter_at) {
    for (const Place& place : PLACES) {
        if (!place.vehicle) continue;
        SCOPED_TRACE(place.name);
        DefaultGame game(place);
        ASSERT_TRUE(game.start());
        game.set_meter_level(0.4f);
        std::size_t played = 0;
        for (const Row& row : game.rows(0.4f)) {
            bool by_level = false;
            for (const Expected& e : row.expected) by_level |= e.text.ends_with("*level");
            if (!by_level) continue;
            game.play(row);
            ++played;
        }
        EXPECT_TRUE(game.faults.empty()) << listed(game.faults);
        // Every driver's section but the bicycle's keeps [vehicle]'s throttle on W.
        EXPECT_EQ(played, place.kind == 8 && place.driving ? 0u : 1u);
    }
}

}  // namespace
}  // namespace mx::controls
