#pragma once
// The world map's and the phone's rig on the engine harness: the keys, the
// mouse buttons, motion and wheel of each step, the player's state, the map
// camera's stamp, the phone's screen and the game's read stamps go in; the
// step's trace, the map cursor block, the run-log lines and the state come out.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls::testing {

inline std::uint64_t pack_motion(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

struct PointerModesRig {
    EngineHarness h;
    FakeScreens screens{*h.image};
    std::uint64_t t = 1000;
    PointerModesRig() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }
    ~PointerModesRig() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }

    // Starts with `ini`, the player on foot with control of the game window.
    void start(const std::string& ini) {
        ASSERT_TRUE(h.start_with(ini));
        h.game.set_player(true);
        h.game.has_control = true;
        step(0, {});
        h.new_lines();
    }
    // The player's state: "menu" (no control of the player) or "foot".
    void in_menu(bool menu) { h.game.has_control = !menu; }
    void focus(bool on) { h.game.foreground_window = on ? 0x5000 : 0; }

    // A step `after` ms after the previous one with exactly these keys down,
    // this motion and these wheel deltas (120 a notch) gathered since.
    StepTrace step(std::uint64_t after, std::initializer_list<std::uint16_t> keys, std::int32_t dx = 0,
               std::int32_t dy = 0, std::int32_t wheel = 0) {
        t += after;
        h.game.system_keys.clear();
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) {
            if (k >= 1 && k <= 6 && k != 3)
                h.game.system_keys.insert(k);
            else
                bytes[k & 0xFF] = 0x80;
        }
        h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
        MOUSE_EXCHANGE.motion.store(pack_motion(dx, dy));
        std::int32_t notches = wheel > 0 ? wheel / 120 : -(-wheel / 120);
        MOUSE_EXCHANGE.wheel.store(static_cast<std::uint32_t>(notches) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(wheel)) << 32);
        return h.frame_at(t);
    }

    // The game read `action` this many ticks before the current tick, as the
    // action-read redirect stamps it.
    void read(std::uint32_t action, std::uint32_t ticks_ago) {
        ACTION_READ_WATCH.last_read_tick[action].store(FRAME_DRIVER.tick.load() - ticks_ago);
    }
    void never_read(std::uint32_t action) { ACTION_READ_WATCH.last_read_tick[action].store(0); }
    static std::uint32_t watch_flags() { return ACTION_READ_WATCH.flags.load(); }

    static float f32(const std::atomic<std::uint32_t>& word) { return std::bit_cast<float>(word.load()); }
    std::vector<std::string> lines() { return h.new_lines(); }
};

}  // namespace mx::controls::testing
