#pragma once
// The engine harness's game for the slow step's device stages: the input
// mapper's records, the keyboard device (not on the player's mapper until
// the controls attach it) and the amount screen, which the menu pointer's
// first UI-system slot remembers while it is up. Slow steps as the frame
// driver runs them.
//
// Part of the engine harness; one at a time, header-only.

#include <cstdint>
#include <string>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/native/amount_keys.h"
#include "controls/tests/fake_keyboard_device.h"
#include "controls/tests/harness_mapper.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_graph.h"
#include "standin/ui_scenes.h"

namespace mx::controls::testing {

class FakeAmountScreen {
public:
    explicit FakeAmountScreen(std::uint64_t base) : graph_(standin::host_ui_pages(), base) {
        scene_ = standin::amount_screen(graph_, standin::AmountVariant::Amount);
        graph_.build();
    }
    ~FakeAmountScreen() { show(false); }
    FakeAmountScreen(const FakeAmountScreen&) = delete;
    FakeAmountScreen& operator=(const FakeAmountScreen&) = delete;

    void show(bool up) { MENU_POINTER.ui_systems[0].store(up ? graph_.address(scene_.ui_system) : 0); }

private:
    standin::UiGraph graph_;
    standin::AmountScene scene_;
};

struct DeviceGame {
    EngineHarness h;
    FakeInputMapper mapper{*h.image};
    FakeMapperRecords records{h, mapper};
    FakeKeyboardDevice device{*h.image};
    FakeAmountScreen amount_screen{h.image->base()};

    std::uint64_t base() const { return h.image->base(); }
    ControlsState& state() { return h.state(); }
    config::ActionIndex action(const char* name) { return records.action(name); }
    // One slow step; its run-log lines.
    std::vector<std::string> step() {
        records.slow_step();
        return records.new_lines();
    }
    // The amount screen's accept, decrease and increase actions live (each
    // with a marked mapping of these codes); the mappings come back.
    std::vector<std::uint64_t> live_amount_actions() {
        std::vector<std::uint64_t> out;
        for (config::ActionIndex a : {GAME_MENU_ACCEPT, GAME_MENU_DECREASE_AMOUNT, GAME_MENU_INCREASE_AMOUNT}) {
            out.push_back(records.map_action_to_codes(a, {0x1000u + a}));
            records.set_mark(out.back(), 1);
        }
        return out;
    }
};

}  // namespace mx::controls::testing
