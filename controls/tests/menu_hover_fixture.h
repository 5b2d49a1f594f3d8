#pragma once
// Host fixture of the menu hover: the engine harness (fake image, fake clock,
// the game folder's files) started with the MENU group over a stand-in UI
// graph, the hover's replacement called as the game's frame-job sites call
// it, and the frame thread's side of the pointer exchange played by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/hooks/replacements.h"
#include "controls/menus/menu_hover.h"
#include "controls/menus/ui_registry.h"
#include "controls/mouse/pointer_writers.h"
#include "engine_harness.h"
#include "standin/host/ui_pages.h"
#include "standin/ui_scenes.h"

namespace mx::controls::testing {

using standin::UiBox;
using standin::UiCall;
using standin::UiFn;
using standin::UiGraph;
using standin::UiRef;

inline constexpr std::uint64_t JOB_ARG = 0x5EED0000AB;

struct MenuHover : ::testing::Test {
    testing::EngineHarness h;
    std::unique_ptr<UiGraph> g = std::make_unique<UiGraph>(standin::host_ui_pages(), h.image->base());

    void SetUp() override {
        new (&MENU_HOVER) MenuHoverState{};
        UiGraph::on_focus = nullptr;
        UiGraph::on_frame_job = nullptr;
    }
    void TearDown() override {
        UiGraph::on_focus = nullptr;
        UiGraph::on_frame_job = nullptr;
    }

    std::uint64_t base() const { return h.image->base(); }
    std::uint64_t at(int row) const { return g->address(row); }

    // Lays the graph out, makes its functions the game's and starts the
    // controls (with this marlinox.ini, when given).
    void start(const std::string& ini = {}) {
        g->build();
        g->install(*h.image);
        if (!ini.empty()) h.put_file("marlinox.ini", ini);
        ASSERT_TRUE(h.start().started);
        ASSERT_EQ(MENU_POINTER.hover_on.load(), 1);
        g->clear_calls();
    }
    // The UI system handles a message, dispatched as the game does through
    // its class table's handler slot, which the start pointed at the registry.
    void message(int ui_system) {
        std::uint64_t klass, handler;
        std::memcpy(&klass, reinterpret_cast<const void*>(at(ui_system)), 8);
        std::memcpy(&handler, reinterpret_cast<const void*>(klass + 0x20), 8);
        using Handler = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint64_t,
                                                                   std::uint64_t);
        const std::uint64_t o = at(ui_system);
        EXPECT_EQ(reinterpret_cast<Handler>(handler)(o, 1, 2, 3), UiGraph::stock_answer(o, 1, 2, 3));
    }

    // ---- the frame thread's side ------------------------------------------
    // The pointer as the mouse routing sets it, at the fixture's clock.
    void set_pointer(float x, float y) { set_menu_pointer(x, y, now); }
    // The pointer at a place of the 1920 x 1080 stage.
    void point_at(float ux, float uy) { set_pointer(ux / 1920, uy / 1080); }
    // The mouse routing ends the menu pointer.
    void reset_pointer() { reset_menu_pointer(); }
    void hold(bool down) { MENU_POINTER.left_held = down ? 1 : 0; }
    std::int32_t take_steps() { return MENU_POINTER.list_steps.exchange(0); }

    // ---- the game's side ------------------------------------------------
    std::uint64_t now = 1000;
    // One UI frame at `t` ms: the game calls its frame job through one of its
    // two callers, whose sites the MENU group redirected.
    using Job = void(__attribute__((ms_abi)) *)(std::uint64_t);
    Job caller(int site) const {
        return reinterpret_cast<Job>(base() + standin::GAME_UI_FRAME_JOB_CALLERS[site]);
    }
    void job(std::uint64_t t, int site = 0) {
        now = t;
        h.set_ms(t);
        caller(site)(JOB_ARG);
    }

    // The game calls that change the focus or a list's index, in order.
    std::vector<UiCall> focus_and_select() const {
        return g->calls_of({UiFn::CtrlFocus, UiFn::MgrFocus, UiFn::CtrlSelect, UiFn::MgrSelect});
    }
    // One call as a line: "CtrlFocus <controller row> <node row> mode 3",
    // "CtrlSelect <list row> index 12 mode 3".
    std::string describe(const UiCall& c) const {
        auto row = [&](std::uint64_t a) { return std::to_string(g->row_id_at(a)); };
        switch (c.fn) {
        case UiFn::CtrlFocus:
        case UiFn::MgrFocus: {
            const bool ones = c.request[1] == ~0ull && c.request[2] == ~0ull;
            return std::string(c.fn == UiFn::CtrlFocus ? "CtrlFocus " : "MgrFocus ") + row(c.object) + " " +
                   row(c.request[0]) + " mode " + std::to_string(c.mode) + (ones ? "" : " (request not all ones)");
        }
        case UiFn::CtrlSelect:
        case UiFn::MgrSelect:
            return std::string(c.fn == UiFn::CtrlSelect ? "CtrlSelect " : "MgrSelect ") + row(c.object) + " index " +
                   std::to_string(c.requested) + " mode " + std::to_string(c.mode) +
                   (c.after == -1 && c.flag == 1 ? "" : " (after / flag wrong)");
        default: return "other";
        }
    }
    std::vector<std::string> calls_since(std::size_t& seen) const {
        std::vector<std::string> out;
        const auto calls = focus_and_select();
        for (std::size_t i = seen; i < calls.size(); ++i) out.push_back(describe(calls[i]));
        seen = calls.size();
        return out;
    }
    std::string focus_line(bool mgr, int screen_controller, int node, int mode) const {
        return std::string(mgr ? "MgrFocus " : "CtrlFocus ") + std::to_string(screen_controller) + " " +
               std::to_string(node) + " mode " + std::to_string(mode);
    }
    std::string select_line(bool mgr, int list, int index) const {
        return std::string(mgr ? "MgrSelect " : "CtrlSelect ") + std::to_string(list) + " index " +
               std::to_string(index) + " mode " + std::to_string(mgr ? 2 : 3);
    }
    int node_of(int controller) const {
        return g->row_in(g->row_in(controller, standin::CONTROLLER_HOLDER), standin::HOLDER_NODE);
    }
    std::int32_t current_index(int controller, bool mgr = false) const {
        std::int32_t v;
        std::memcpy(&v, reinterpret_cast<void*>(at(controller) + (mgr ? standin::MGR_CURRENT_INDEX : standin::CTRL_CURRENT_INDEX)), 4);
        return v;
    }
    void set_current_index(int controller, std::int32_t v, bool mgr = false) {
        g->poke(controller, mgr ? standin::MGR_CURRENT_INDEX : standin::CTRL_CURRENT_INDEX, 4, static_cast<std::uint32_t>(v));
    }
};

// The frame thread's side played by the per-frame step itself: the menu
// state, the mouse's motion and the left button in, the frame's down keys
// and the keys the game is sent out. The default file's [menu] binds
// Mouse1 to Space, over an item only. One count of motion is one unit of
// the 1920 x 1080 stage; the pointer starts at its centre.
struct PointerClicks : MenuHover {
    float ux = 960, uy = 540;  // where the steps put the pointer, on the stage

    void SetUp() override {
        MenuHover::SetUp();
        h.game.set_player(true);
        h.game.has_control = false;  // a menu is up
    }
    StepTrace step(std::uint64_t t, std::int32_t dx, std::int32_t dy, bool left) {
        now = t;
        h.set_ms(t);
        ux = std::clamp(ux + static_cast<float>(dx), 0.0f, 1920.0f);
        uy = std::clamp(uy + static_cast<float>(dy), 0.0f, 1080.0f);
        MOUSE_EXCHANGE.motion.store(static_cast<std::uint32_t>(dx) |
                                    std::uint64_t{static_cast<std::uint32_t>(dy)} << 32);
        h.game.system_keys.clear();
        if (left) h.game.system_keys.insert(1);
        return h.frame();
    }
    // A step whose motion takes the pointer to (x, y) of the stage.
    StepTrace step_to(std::uint64_t t, float x, float y, bool left = false) {
        return step(t, static_cast<std::int32_t>(x - ux), static_cast<std::int32_t>(y - uy), left);
    }
    bool space_sent() {
        for (config::KeyCode k : h.state().outputs.native_keys)
            if (k == 0x20) return true;
        return false;
    }
    static bool mouse1_in(const StepTrace& t) { return t.down_keys.has(config::KeyCode{1}); }
};

}  // namespace mx::controls::testing
