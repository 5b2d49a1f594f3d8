#pragma once
// The minigame, fishing and zoom fixture over the engine harness: the
// player on foot with a fake input mapper, the step tick held high so the
// game's reads can be placed "n ticks ago", keys, mouse motion and the wheel
// per step in; the step's trace, its action values and the mode lines out.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/exchange/seen_markers.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"

namespace mx::controls::testing {

// What the game's minigames give the step, as the game's read redirects and
// the key caps' gauge redirect record it on the game's threads. Each call
// stands for the game's reads up to the coming step; a mode that the step
// confirms over time (the cable, the pool table: 120 ms) needs it before
// each of those steps.
namespace game_modes {

// The step's tick, taken past 1000 first: a stamp "n ticks ago" is then
// never the 0 that means "never read".
inline std::uint32_t tick() {
    if (FRAME_DRIVER.tick.load() < 1000) FRAME_DRIVER.tick.store(1000);
    return FRAME_DRIVER.tick.load();
}
// The game read the action `ago` ticks before the coming step's tick.
inline void read(config::ActionIndex action, std::uint32_t ago) {
    ACTION_READ_WATCH.last_read_tick[action].store(tick() - ago);
}
inline void forget(config::ActionIndex action) { ACTION_READ_WATCH.last_read_tick[action].store(0); }
template <class Group>
void seen(Group& group, std::uint32_t ago) {
    group.tick.store(tick() - ago);
}

inline constexpr config::ActionIndex SPRINT = 48, MOVE_LR = 65, SCRIPT_RUP = 701, SCRIPT_RRIGHT = 704,
                                     SCRIPT_RS = 710, MINIGAME_MOVE_LR = 758, MINIGAME_MOVE_UD = 759, ID_2FE = 766,
                                     ID_2FF = 767, ID_302 = 770, POOL_RESET_SPIN = 771, POOL_SET_POWER = 772;

// A lockpick: the game reads its sticks (open from the coming step).
inline void lockpick() { seen(SEEN_MARKERS.lockpick, 1); }
// Meditation balancing: the lock tool's two gauges drawn at these ticks.
inline void gauges(std::uint32_t tick0, std::uint32_t tick1, bool shown = true) {
    PROMPT_HINTS.lock_tool_gauges[0] = {shown ? 1u : 0u, 0x1000, tick0};
    PROMPT_HINTS.lock_tool_gauges[1] = {shown ? 1u : 0u, 0x2000, tick1};
}
inline void balancing() { gauges(tick(), tick()); }
// The safe's cable: the game reads the cable's actions, not the walk.
inline void cable() {
    seen(SEEN_MARKERS.cable, 1);
    for (config::ActionIndex a : {MINIGAME_MOVE_LR, MINIGAME_MOVE_UD, SCRIPT_RUP, SCRIPT_RS, SCRIPT_RRIGHT}) read(a, 1);
}
// At the pool table, aiming a shot with the cue adjusted (its axes read
// lately, no power) or a shot on its way (the power read).
inline void pool_adjusting() {
    seen(SEEN_MARKERS.pool, 1);
    for (config::ActionIndex a : {ID_302, POOL_RESET_SPIN, ID_2FE, ID_2FF}) read(a, 1);
    for (config::ActionIndex a : {POOL_SET_POWER, SPRINT, MOVE_LR}) forget(a);
}
inline void pool_shot() {
    pool_adjusting();
    read(POOL_SET_POWER, 2);
}

}  // namespace game_modes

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
    std::uint32_t tick() const { return game_modes::tick(); }
    void read(config::ActionIndex action, std::uint32_t ago) { game_modes::read(action, ago); }
    void forget(config::ActionIndex action) { game_modes::forget(action); }
    template <class Group>
    void seen(Group& group, std::uint32_t ago) {
        game_modes::seen(group, ago);
    }

    // A step `after` ms after the previous one with exactly these keys down
    // (mouse buttons through the system's key state), this motion and this
    // wheel amount gathered since.
    StepTrace step(std::uint64_t after, std::int32_t dx = 0, std::int32_t dy = 0,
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
    // The step's value of an action, none when the step left it out.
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
