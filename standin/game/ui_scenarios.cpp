// Scenarios of the menu pointer's UI registry and amount screen, run with
// the patching probe (the runtime's code plus a few exports) in the FidelityFX
// loader's place: the stand-in UI graph lies in the game's room with its
// recording UI functions; game threads send UI messages through
// [[object] + 0x20] with four arguments, as the game does, once the
// registry's handler is in the slot.

#include <windows.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <chrono>
#include <thread>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/game/ui_pages.h"
#include "standin/game_code.h"
#include "standin/ui_graph.h"
#include "standin/ui_scenes.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

constexpr const wchar_t* LOADER = L"amd_fidelityfx_loader_xbox.dll";

using ui_pages::WINDOWS_PAGES;

struct Probe {
    int (*install)(std::uintptr_t image);
    std::uint64_t (*handler)();
    void (*ui_systems)(std::uint64_t* out);
    int (*amount_screen)(std::uintptr_t image, const std::uint64_t* slots);
};

template <class Fn>
bool find(Expect& expect, HMODULE dll, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return expect.that(out != nullptr, std::string("the probe exports ") + name);
}

bool load_probe(Expect& expect, Probe& probe) {
    HMODULE dll = GetModuleHandleW(LOADER);
    if (!expect.that(dll != nullptr, "amd_fidelityfx_loader_xbox.dll is loaded")) return false;
    return find(expect, dll, "mx_probe_install_ui_registry", probe.install) &&
           find(expect, dll, "mx_probe_ui_handler", probe.handler) &&
           find(expect, dll, "mx_probe_ui_systems", probe.ui_systems) &&
           find(expect, dll, "mx_probe_amount_screen", probe.amount_screen);
}

using ui_pages::Handler;
using ui_pages::send_message;

// Sends messages of other objects through the UI system class's handler.
struct Stranger {
    std::uint64_t handler;
    std::vector<std::uint64_t> objects;
    std::atomic<bool>* stop;
    std::atomic<std::uint64_t> sent{0};
    std::atomic<std::uint64_t> wrong{0};

    static DWORD WINAPI run(void* self) {
        auto& s = *static_cast<Stranger*>(self);
        for (std::uint64_t i = 0; !s.stop->load(std::memory_order_relaxed); ++i) {
            const std::uint64_t o = s.objects[i % s.objects.size()];
            if (reinterpret_cast<Handler>(s.handler)(o, i, ~i, 7) != UiGraph::stock_answer(o, i, ~i, 7))
                s.wrong.fetch_add(1, std::memory_order_relaxed);
            s.sent.fetch_add(1, std::memory_order_relaxed);
        }
        return 0;
    }
};

// `ui-registry`: the handler goes into the slot; 17 UI systems send in turn
// from this thread while three others send messages of other objects: 16
// are kept, the 17th in slot 0, and every message gets the stock answer.
void ui_registry(Expect& expect, const std::vector<std::string>&) {
    Probe probe{};
    if (!load_probe(expect, probe)) return;
    GameImage game = GameImage::current();
    const std::uintptr_t base = game.base();

    UiGraph g(WINDOWS_PAGES, base);
    std::vector<int> systems;
    for (int i = 0; i < 17; ++i) systems.push_back(g.ui_system({}));
    std::vector<int> others;
    for (int i = 0; i < 4; ++i) others.push_back(g.node(GAME_PLAIN_NODE_CLASS, UiBox{0, 0, 10, 10}));
    g.build();
    g.install(game);

    if (!expect.that(probe.install(base) == 1, "the handler slot is written")) return;
    std::uint64_t slot;
    std::memcpy(&slot, game.at(GAME_UI_HANDLER_SLOT), sizeof slot);
    expect.that(slot == probe.handler(), "the slot holds remember_ui_system: " + hex(slot));

    std::atomic<bool> stop{false};
    std::vector<Stranger> strangers(3);
    std::vector<HANDLE> threads;
    for (auto& s : strangers) {
        s.handler = slot;
        s.stop = &stop;
        for (int o : others) s.objects.push_back(g.address(o));
        s.objects.push_back(0x8000);
        s.objects.push_back(g.address(systems[0]) + 2);
        threads.push_back(CreateThread(nullptr, 0, &Stranger::run, &s, 0, nullptr));
    }
    int wrong = 0;
    for (int round = 0; round < 3; ++round) {
        // Slots 0 to 15 fill in order; the 17th replaces slot 0; later rounds
        // find each in the table (or, for the first, the 17th in its place).
        for (std::size_t i = 0; i < systems.size() && round == 0; ++i) {
            const std::uint64_t o = g.address(systems[i]);
            if (send_message(o, i, 2, 3) != UiGraph::stock_answer(o, i, 2, 3)) ++wrong;
            Sleep(1);
        }
        for (std::size_t i = 1; i < systems.size() && round > 0; ++i) {
            const std::uint64_t o = g.address(systems[i]);
            if (send_message(o, i, 2, 3) != UiGraph::stock_answer(o, i, 2, 3)) ++wrong;
        }
    }
    stop = true;
    for (HANDLE t : threads) {
        WaitForSingleObject(t, INFINITE);
        CloseHandle(t);
    }
    expect.that(wrong == 0, "every UI system's message got the stock handler's answer");
    std::uint64_t sent = 0, odd = 0;
    for (auto& s : strangers) {
        sent += s.sent.load();
        odd += s.wrong.load();
    }
    expect.that(odd == 0, "every other object's message got the stock handler's answer (" + std::to_string(odd) +
                              " of " + std::to_string(sent) + " did not)");

    std::array<std::uint64_t, 16> kept{};
    probe.ui_systems(kept.data());
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint64_t expected = g.address(systems[i == 0 ? 16 : i]);
        expect.that(kept[i] == expected, "slot " + std::to_string(i) + " holds " + hex(expected) + ": " + hex(kept[i]));
    }
    expect.note(std::to_string(sent) + " messages of other objects sent meanwhile");
}

// `ui-amount`: the amount screen, its all-buttons variant and no UI system
// give Amount, NotAmount and NoAnswer.
void ui_amount(Expect& expect, const std::vector<std::string>&) {
    Probe probe{};
    if (!load_probe(expect, probe)) return;
    GameImage game = GameImage::current();
    const std::uintptr_t base = game.base();

    UiGraph g(WINDOWS_PAGES, base);
    const AmountScene amount = amount_screen(g, AmountVariant::Amount);
    const AmountScene buttons = amount_screen(g, AmountVariant::AllButtons);
    const AmountScene undecided = amount_screen(g, AmountVariant::ButtonThenStepper);
    const PauseMenuScene menu = pause_menu(g);
    g.build();
    g.install(game);

    struct Case {
        const char* name;
        std::vector<int> slots;
        int expected;
    } cases[] = {
        {"no UI system", {}, 2},
        {"the pause menu", {menu.ui_system}, 2},
        {"the amount screen after the pause menu", {menu.ui_system, amount.ui_system}, 1},
        {"the all-buttons variant", {buttons.ui_system, amount.ui_system}, 0},
        {"a button third, a stepper fifth", {undecided.ui_system, amount.ui_system}, 1},
    };
    for (const Case& c : cases) {
        std::array<std::uint64_t, 16> slots{};
        for (std::size_t i = 0; i < c.slots.size(); ++i) slots[i] = g.address(c.slots[i]);
        const int answer = probe.amount_screen(base, slots.data());
        expect.that(answer == c.expected, std::string(c.name) + ": " + std::to_string(answer));
    }
    expect.that(g.calls().empty(), "the detection called no game function");
}

const ScenarioRegistration REGISTER_REGISTRY{{"ui-registry", "", ui_registry}};
const ScenarioRegistration REGISTER_AMOUNT{{"ui-amount", "", ui_amount}};

// ---- the menu hover, with the controls probe ------------------------------

struct HoverProbe {
    std::uint64_t (*start)();
    void (*pointer)(float x, float y, int left_held);
    void (*tree_request)();
    void (*state)(std::int64_t* out);
};
enum HoverField { HOVER_ON, OVER_ITEM, OVER_CONTROL, LIST_MODE, HOVER_RAN, TREES_WRITTEN, LIST_STEPS };

bool load_hover_probe(Expect& expect, HoverProbe& probe) {
    HMODULE dll = GetModuleHandleW(LOADER);
    if (!expect.that(dll != nullptr, "amd_fidelityfx_loader_xbox.dll is loaded")) return false;
    return find(expect, dll, "mx_probe_start_controls", probe.start) &&
           find(expect, dll, "mx_probe_menu_pointer", probe.pointer) &&
           find(expect, dll, "mx_probe_menu_tree_request", probe.tree_request) &&
           find(expect, dll, "mx_probe_menu_state", probe.state);
}

// A game UI thread: runs the UI frame through one of the frame job's callers
// every 4 ms, its UI systems handling a message each frame.
struct UiThread {
    using Caller = void (*)(std::uint64_t);
    Caller caller;
    std::uint64_t arg;
    std::array<std::atomic<std::uint64_t>, 2> ui_systems{};  // 0: none
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    std::thread thread;
    void run() {
        thread = std::thread([this] {
            while (!stop.load()) {
                for (const auto& u : ui_systems)
                    if (u.load() != 0) send_message(u.load(), frames.load(), 1, 2);
                caller(arg);
                frames.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::milliseconds(4));
            }
        });
    }
    void end() {
        stop = true;
        if (thread.joinable()) thread.join();
    }
};

std::atomic<std::uint64_t> JOBS_WHILE_FOCUSING{0};
std::atomic<std::uint64_t> FOCUS_WAITS{0};

// The game's focus waits (at most 50 ms) for a frame job of the other thread,
// so that job finds the hover busy.
void wait_in_focus() {
    FOCUS_WAITS.fetch_add(1);
    const std::uint64_t before = UiGraph::frame_jobs.load();
    const ULONGLONG until = GetTickCount64() + 50;
    while (GetTickCount64() < until) {
        if (UiGraph::frame_jobs.load() != before) {
            JOBS_WHILE_FOCUSING.fetch_add(1);
            return;
        }
        Sleep(0);
    }
}

using Clock = std::chrono::steady_clock;
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// `menu-hover`: the controls start installs the MENU group; two UI threads,
// one per frame-job site, run UI frames while their UI systems handle
// messages (the pause menu on one, a list screen on the other); the frame
// thread's side is the probe. The pointer over a button focuses it and over a
// list row selects the row's index; a held increment arrow steps at once, at
// 280 ms, then every 145 ms; one request writes two focus-tree files; a list
// screen whose current index starts a no-access page gets no select.
void menu_hover(Expect& expect, const std::vector<std::string>&) {
    HoverProbe probe{};
    if (!load_hover_probe(expect, probe)) return;
    GameImage game = GameImage::current();
    const std::uintptr_t base = game.base();
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    place_controls_game_code(game, base);
    game.swap_exception_directory({GAME_UNWIND_TABLE, GAME_UNWIND_TABLE_SIZE});

    UiGraph g(WINDOWS_PAGES, base);
    const PauseMenuScene menu = pause_menu(g);
    const ListScreenScene list = list_screen(g);
    const ListScreenScene locked = list_screen(g);
    g.row(locked.controller).no_access_at = CTRL_CURRENT_INDEX;
    g.build();
    g.install(game);
    UiGraph::on_focus = &wait_in_focus;

    if (!expect.that((probe.start() & 1) == 1, "the controls started")) return;
    std::int64_t state[7] = {};
    probe.state(state);
    if (!expect.that(state[HOVER_ON] == 1, "the MENU group is in: hover on")) return;

    UiThread a, b;
    a.caller = reinterpret_cast<UiThread::Caller>(base + GAME_UI_FRAME_JOB_CALLERS[0]);
    b.caller = reinterpret_cast<UiThread::Caller>(base + GAME_UI_FRAME_JOB_CALLERS[1]);
    a.arg = 0xA;
    b.arg = 0xB;
    a.ui_systems[0] = g.address(menu.ui_system);
    b.ui_systems[0] = g.address(list.ui_system);
    a.run();
    b.run();

    auto point = [&](float ux, float uy, bool held) { probe.pointer(ux / 1920, uy / 1080, held ? 1 : 0); };
    // Over button 2 of the pause menu, which on the list screen is item 2
    // (index 12). Each guarded read is a call into Wine, so a UI frame with
    // a moving pointer takes a while: the checks wait for what they expect.
    const int button = g.row_in(g.row_in(menu.buttons[2], CONTROLLER_HOLDER), HOLDER_NODE);
    auto focused = [&] {
        for (const UiCall& c : g.calls_of({UiFn::CtrlFocus}))
            if (c.object == g.address(menu.main.controller) && c.request[0] == g.address(button) && c.mode == 3 &&
                c.request[1] == ~0ull && c.request[2] == ~0ull)
                return true;
        return false;
    };
    auto selected = [&](int controller, std::int32_t index) {
        for (const UiCall& c : g.calls_of({UiFn::CtrlSelect}))
            if (c.object == g.address(controller) && c.requested == index && c.after == -1 && c.mode == 3 &&
                c.flag == 1)
                return true;
        return false;
    };
    // A wait whose check says no time: a generous limit, a busy machine only makes it longer.
    constexpr int GENEROUS_MS = 30000;
    auto within = [](int ms, auto&& done) {
        const auto from = Clock::now();
        while (!done() && Clock::now() - from < std::chrono::milliseconds(ms)) Sleep(1);
        return done();
    };
    point(200, 265, false);
    pause_ms(250);
    g.clear_calls();
    point(205, 265, false);
    expect.that(within(GENEROUS_MS, focused), "the button under the pointer got the focus through the game's CTRL focus");
    expect.that(within(GENEROUS_MS, [&] { return selected(list.controller, 12); }),
                "the list row under the pointer got its index through the game's select");

    // Held on item 0's increment arrow.
    point(1310, 140, false);
    expect.that(within(GENEROUS_MS, [&] {
                    probe.state(state);
                    return state[OVER_CONTROL] == 1;
                }),
                "over the arrow: over a control");
    std::vector<double> steps;  // ms after the press
    const auto pressed = Clock::now();
    point(1310, 140, true);
    while (Clock::now() - pressed < std::chrono::milliseconds(1000)) {
        probe.state(state);
        const double at = std::chrono::duration<double, std::milli>(Clock::now() - pressed).count();
        for (std::int64_t i = 0; i < state[LIST_STEPS]; ++i) steps.push_back(at);
        Sleep(1);
    }
    point(1310, 140, false);
    within(GENEROUS_MS, [&] {
        probe.state(state);
        return state[LIST_MODE] == 0;
    });
    std::string times;
    for (double t : steps) times += " " + std::to_string(static_cast<int>(t));
    expect.note("arrow steps at (ms):" + times);
    // At once, then 280 ms, then 145 ms apart; a UI frame's length either way.
    bool timed = steps.size() >= 5 && steps[0] < 250;
    for (std::size_t i = 1; timed && i < steps.size(); ++i) {
        const double gap = steps[i] - steps[i - 1];
        timed = i == 1 ? gap > 220 && gap < 340 : gap > 85 && gap < 205;
    }
    expect.that(timed, "+1 at once, +1 280 ms later, then every 145 ms (" + std::to_string(steps.size()) + " steps)");
    probe.state(state);
    expect.that(state[LIST_MODE] == 0 && state[LIST_STEPS] == 0, "the release ended the repeat");

    // One request: a file for each UI system.
    probe.tree_request();
    const std::string folder = folder_of_exe();
    auto written = [&](const char* name) {
        return read_file(folder + name).starts_with("menu focus trees: UI system 0x");
    };
    within(GENEROUS_MS, [&] { return written("marlinox-menu-tree-1.txt") && written("marlinox-menu-tree-2.txt"); });
    probe.state(state);
    expect.that(state[TREES_WRITTEN] == 2, "two focus-tree files written");
    for (const char* name : {"marlinox-menu-tree-1.txt", "marlinox-menu-tree-2.txt"})
        expect.that(written(name), std::string(name) + " is there");

    // The locked list screen comes: a press on its stepper's track selects
    // nothing, and the track drag still starts.
    b.ui_systems[1] = g.address(locked.ui_system);
    pause_ms(300);
    g.clear_calls();
    point(900, 140, false);
    pause_ms(300);
    point(905, 140, true);
    const bool dragging = within(GENEROUS_MS, [&] {
        probe.state(state);
        return state[LIST_MODE] == 2;
    });
    point(905, 140, false);
    pause_ms(100);
    expect.that(dragging, "the track drag started on the locked list screen");
    bool locked_selected = false;
    for (const UiCall& c : g.calls_of({UiFn::CtrlSelect}))
        locked_selected = locked_selected || c.object == g.address(locked.controller);
    expect.that(!locked_selected, "no select on the list whose current index cannot be read");

    a.end();
    b.end();
    UiGraph::on_focus = nullptr;
    expect.that(g.refused_calls() == 0, "no game function got an object it must not (" +
                                             std::to_string(g.refused_calls()) + ")");
    std::uint64_t from_a = 0, from_b = 0;
    for (const UiCall& c : g.calls_of({UiFn::FrameJob})) (c.object == 0xA ? from_a : from_b) += 1;
    expect.that(from_a > 10 && from_b > 10, "both UI threads ran their frame jobs (" + std::to_string(from_a) + ", " +
                                                std::to_string(from_b) + ")");
    expect.that(JOBS_WHILE_FOCUSING.load() > 0, "a frame job came while the other thread's hover was in the game's focus (" +
                                                    std::to_string(JOBS_WHILE_FOCUSING.load()) + " of " +
                                                    std::to_string(FOCUS_WAITS.load()) + ")");
}

const ScenarioRegistration REGISTER_MENU_HOVER{{"menu-hover", "", menu_hover}};

}  // namespace
}  // namespace mx::standin
