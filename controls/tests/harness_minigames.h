#pragma once
// The minigame, fishing and zoom fixture over the engine harness: the
// player on foot with a fake input mapper, the step tick held high so the
// game's reads can be placed "n ticks ago", keys, mouse motion and the wheel
// per step in; the frame, the frame's action values and the mode lines out.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/seen_markers.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls::testing {

struct ModeRig {
    EngineHarness h;
    std::optional<FakeInputMapper> mapper;
    std::uint64_t t = 1000;

    static std::uint64_t pack(std::int32_t dx, std::int32_t dy) {
        return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
    }

    bool start(const std::string& ini) {
        if (!h.start_with(ini)) return false;
        mapper.emplace(*h.image);
        h.game.set_feed(true);
        h.game.set_player(true);
        h.game.has_control = true;
        FRAME_DRIVER.tick.store(1000);
        step(0);
        h.new_lines();
        return true;
    }
    std::uint32_t tick() const { return FRAME_DRIVER.tick.load(); }
    // The game read the action `ago` ticks before the coming step's tick.
    void read(config::ActionIndex action, std::uint32_t ago) {
        ACTION_READ_WATCH.last_read_tick[action].store(tick() - ago);
    }
    void forget(config::ActionIndex action) { ACTION_READ_WATCH.last_read_tick[action].store(0); }
    template <class Group>
    void seen(Group& group, std::uint32_t ago) {
        group.tick.store(tick() - ago);
    }

    // A step `after` ms after the previous one with exactly these keys down
    // (mouse buttons through the system's key state), this motion and this
    // wheel amount gathered since.
    Frame step(std::uint64_t after, std::int32_t dx = 0, std::int32_t dy = 0,
               std::initializer_list<std::uint16_t> keys = {}, std::int32_t wheel = 0) {
        t += after;
        h.game.system_keys.clear();
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) {
            h.game.system_keys.insert(k);
            bytes[k & 0xFF] = 0x80;
        }
        h.image->place_bytes(game_rva::KEY_BUFFERS, bytes);
        h.image->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
        MOUSE_EXCHANGE.motion.store(pack(dx, dy));
        if (wheel != 0) add_wheel(MOUSE_EXCHANGE.wheel, wheel > 0 ? 1 : -1, wheel);
        return h.frame_at(t);
    }
    // The frame's value of an action, none when the step left it out.
    std::optional<float> value(config::ActionIndex action) {
        const float* v = h.state().outputs.action_values.find(action);
        return v ? std::optional<float>(*v) : std::nullopt;
    }
    // The new run-log lines beginning with one of these words.
    std::vector<std::string> lines(std::initializer_list<const char*> prefixes) {
        std::vector<std::string> out;
        for (const std::string& line : h.new_lines())
            for (const char* p : prefixes)
                if (line.rfind(p, 0) == 0) {
                    out.push_back(line);
                    break;
                }
        return out;
    }
};

}  // namespace mx::controls::testing
