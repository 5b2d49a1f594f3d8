#pragma once
// The in-game menus on the engine harness: the car menu's screen in the
// game's screen table, the menus' actions marked (live) or not in the fake
// input mapper, the player on foot or in a car, the read ticks handed to the
// step, and the on-foot dialog screen as a chain of UI objects behind a
// remembered UI system. Part of the engine harness; one at a time.

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "default_ini.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/menus/menu_checks.h"
#include "controls/game/ui_screens.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "controls/tests/harness_screens.h"

namespace mx::controls::testing {

// The dialog screen's object chain, test-owned memory: UI system S with a
// one-level focus stack, its screen record A, the list screen B with its
// parts D and E, the panel F and the list H behind G. Each object is a
// zeroed block; the constructor lays out a chain that passes every test.
struct DialogScreen {
    static constexpr std::size_t SIZE = 0x200;
    struct alignas(16) Block {
        std::uint8_t bytes[SIZE] = {};
    };
    Block s, stack, level, screens, a, b, d, e, f, g, h;
    std::uint64_t base;

    explicit DialogScreen(std::uint64_t game_base) : base(game_base) {
        put(s, 0, base + 0x619E180);
        put<std::uint32_t>(s, 0x5C, 1);
        put(s, 0x60, at(stack));
        put(stack, 0, at(level));
        put<std::uint32_t>(level, 0x2C, 1);
        put(level, 0x30, at(screens));
        put(screens, 0, at(a));
        put(a, 0, at(b));
        put(b, 0, base + 0x61B9F10);
        put(b, 0x48, at(d));
        put<std::uint8_t>(d, 0x20, 1);
        put<std::uint32_t>(b, 0x1A8, 1);
        put(b, 0x30, at(e));
        put(e, 0x10, at(f));
        visible(f, 0x6311FE0);
        put<std::uint32_t>(f, 0x16C, 1);
        put(f, 0x170, at(g));
        put(g, 0, at(h));
        visible(h, 0x631B060);
    }
    DialogScreen(const DialogScreen&) = delete;

    static std::uint64_t at(const Block& block) { return reinterpret_cast<std::uintptr_t>(block.bytes); }
    template <class T = std::uint64_t>
    static void put(Block& block, std::size_t offset, T value) {
        std::memcpy(block.bytes + offset, &value, sizeof value);
    }
    void visible(Block& block, std::uint32_t class_rva) {
        put(block, 0, base + class_rva);
        put<std::uint8_t>(block, 0x155, 1);
    }
    // Remembered by the menu hover in this slot.
    void remember(std::size_t slot = 0) { MENU_POINTER.ui_systems[slot].store(at(s)); }
};

struct MenusRig {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeScreens screens{*h.image};
    std::uint64_t ms = 1000;

    // `before_start` shapes the game's code before the controls start.
    explicit MenusRig(const std::string& ini = std::string(config::DEFAULT_INI),
                      const std::function<void(EngineHarness&)>& before_start = {}) {
        if (before_start) before_start(h);
        h.start_with(ini);
        h.game.set_player(true);
        h.game.has_control = true;
    }

    std::uint64_t base() const { return h.image->base(); }
    ControlsState& state() { return h.state(); }

    void in_car() {
        h.game.in_vehicle = true;
        h.game.driving = true;
        h.game.set_vehicle_kind(0);
    }
    void on_foot() { h.game.in_vehicle = false; }
    // The state name "menu": the player has no control.
    void in_menu() { h.game.has_control = false; }
    void car_menu_up(bool up = true) {
        if (up)
            screens.show(CAR_MENU_SCREEN);
        else
            screens.hide(CAR_MENU_SCREEN);
    }

    // The action's one mapping, marked (live) or not; ids are the index + 1.
    void mark(config::ActionIndex action, bool on = true) {
        std::uint16_t id = static_cast<std::uint16_t>(action + 1);
        mapper.set_mappings(action, id, {mapper.add_mapping(on ? 1 : 0)});
    }
    void mark(std::initializer_list<config::ActionIndex> actions) {
        for (config::ActionIndex a : actions) mark(a);
    }

    // Keyboard keys through the game's key state, mouse buttons through the
    // system's.
    void hold(std::initializer_list<std::uint16_t> keys) {
        std::vector<std::uint16_t> board;
        h.game.system_keys.clear();
        for (std::uint16_t k : keys)
            if (k >= 1 && k <= 6 && k != 3)
                h.game.system_keys.insert(k);
            else
                board.push_back(k);
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : board) bytes[k & 0xFF] = 0x80;
        for (std::uint32_t b = 0; b < 2; ++b) h.image->place(game_rva::KEY_BUFFERS + 256 * b, bytes);
    }
    StepTrace step(std::uint64_t at) {
        ms = at;
        return h.frame_at(at);
    }
    StepTrace next(std::uint64_t dt = 16) { return step(ms + dt); }

    // The game read the action `age` ticks before the tick the next step's
    // read tests use (0: never).
    void read_ago(config::ActionIndex action, std::uint32_t age) {
        ACTION_READ_WATCH.last_read_tick[action].store(age == 0 ? 0 : FRAME_DRIVER.tick.load() - age);
    }
};

// Among the keys the step left down at its end.
inline bool has_key(const StepTrace& trace, config::KeyCode key) { return trace.down_keys.has(key); }

}  // namespace mx::controls::testing
