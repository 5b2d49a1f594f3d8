#pragma once
// The player at the game on the engine harness, as the game and the system
// see him: the keys he holds (keyboard keys in the game's key state, mouse
// buttons in the system's), the mouse motion he makes, on foot or at the
// wheel of a vehicle kind. Out come what the game itself sees: its own reads
// of its actions through the redirected main value site, and the key events
// its keyboard device gets once the slow step has attached it. The slow step
// runs beside the frames as the frame driver runs it.
//
// Part of the engine harness; one at a time, header-only.

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/engine/controls_slot.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/fake_keyboard_device.h"
#include "controls/tests/harness_mapper.h"
#include "controls/tests/harness_screens.h"
#include "standin/value_code.h"

namespace mx::controls::testing {

struct PlayRig {
    using ReadFn = const GameActionValue*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint32_t,
                                                                      std::uint64_t);

    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    FakeKeyboardDevice device{*h.image};
    FakeScreens screens{*h.image};  // the game's UI screens, all down until a test shows one
    std::uint64_t t = 10'000;

    PlayRig() {
        new (&ACTION_READ_WATCH) ActionReadWatch{};
        // The game's callers around its read sites, redirected at the start.
        standin::place_value_read_callers(*h.image);
    }
    ~PlayRig() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }

    // Starts with this marlinox.ini, the player on foot with the game's
    // control; the frame driver's first call runs (a frame, then the slow
    // step), and its lines are dropped.
    bool start(const std::string& ini) {
        h.set_ms(t);
        if (!h.start_with(ini)) return false;
        h.game.set_player(true);
        h.game.has_control = true;
        step(16, {});
        slow_step();
        h.new_lines();
        return true;
    }
    void on_foot() { h.game.in_vehicle = false; }
    // Driving a vehicle of the game's class `kind` (0 is a car).
    void driving(std::uint8_t kind) {
        h.game.in_vehicle = true;
        h.game.driving = true;
        h.game.set_vehicle_kind(kind);
    }

    // The game has the action: its object and value block (mapping id =
    // index + 1), which its own device fills.
    FakeInputMapper::ValueBlock& game_action(config::ActionIndex action) {
        mapper.add_action(action, id(action));
        return mapper.block(id(action));
    }
    static std::uint16_t id(config::ActionIndex action) { return static_cast<std::uint16_t>(action + 1); }

    // A step `after` ms after the previous one with exactly these keys down
    // and this motion gathered since.
    StepTrace step(std::uint64_t after, const std::vector<std::uint16_t>& keys, std::int32_t dx = 0,
               std::int32_t dy = 0) {
        t += after;
        h.game.hold(keys);
        MOUSE_EXCHANGE.motion.store(static_cast<std::uint32_t>(dx) |
                                    static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32);
        return h.frame_at(t);
    }
    // The slow step at the current time, after the last frame as the frame
    // driver runs it, with the step lock held.
    void slow_step() {
        h.set_ms(t);
        h.slow_step();
    }

    // The game's own read of the action, through its redirected main site.
    const GameActionValue& read(config::ActionIndex action) {
        auto fn = reinterpret_cast<ReadFn>(h.image->base() +
                                           standin::action_value_caller(standin::GAME_ACTION_VALUE_MAIN_SITE));
        return *fn(0, 0, 0, mapper.key_of(id(action)));
    }

    // The key events the game's keyboard got since the last call, as
    // "down 0x1" and "up 0x1" with the device id, in the order sent.
    std::vector<std::string> key_events() {
        std::vector<std::string> out;
        for (std::size_t i = events_seen_; i < mapper.key_events.size(); ++i) {
            const GameKeyEvent& e = mapper.key_events[i].event;
            char text[48];
            std::snprintf(text, sizeof text, "%s %#x on %u", e.kind == KEY_EVENT_DOWN ? "down" : "up", e.code >> 8,
                          e.code & 0xFF);
            out.push_back(text);
        }
        events_seen_ = mapper.key_events.size();
        return out;
    }

private:
    std::size_t events_seen_ = 0;
};

}  // namespace mx::controls::testing
