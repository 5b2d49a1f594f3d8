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

#include <algorithm>
#include <chrono>
#include <mutex>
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

// The UI frames of both threads while it is on: when each began and ended
// on the game's clock, and the list steps the controls made in it (taken
// from the probe's state right after the frame). The last state taken is
// kept for the scenario, which takes none itself meanwhile.
struct FrameLog {
    struct Frame {
        double began, ended;
        std::int64_t steps;
    };
    void (*state)(std::int64_t* out) = nullptr;
    std::atomic<bool> on{false};
    std::mutex lock;
    std::vector<Frame> frames;
    std::array<std::int64_t, 7> last{};

    void after_frame(double began) {
        if (!on.load()) return;
        std::lock_guard<std::mutex> hold(lock);
        state(last.data());
        frames.push_back({began, clock_ms(), last[6]});
    }
    // A copy of the frames and the last state.
    std::vector<Frame> seen(std::array<std::int64_t, 7>* state_out = nullptr) {
        std::lock_guard<std::mutex> hold(lock);
        if (state_out != nullptr) *state_out = last;
        return frames;
    }
};

// A game UI thread: runs the UI frame through one of the frame job's callers
// every 4 ms, its UI systems handling a message each frame.
struct UiThread {
    using Caller = void (*)(std::uint64_t);
    Caller caller;
    std::uint64_t arg;
    std::array<std::atomic<std::uint64_t>, 2> ui_systems{};  // 0: none
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frames{0};
    FrameLog* log = nullptr;
    std::thread thread;
    void run() {
        thread = std::thread([this] {
            while (!stop.load()) {
                for (const auto& u : ui_systems)
                    if (u.load() != 0) send_message(u.load(), frames.load(), 1, 2);
                const double began = clock_ms();
                caller(arg);
                frames.fetch_add(1);
                if (log != nullptr) log->after_frame(began);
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

// The held arrow's steps on the game's clock, from the UI frames of both
// threads (in the order they began): the first in one of the first three
// frames that began after the press, the next ARROW_FIRST_MS after it, then
// every ARROW_EVERY_MS. A step comes in the first UI frame whose job runs at
// or past its time, so a gap is at least its time and at most its time plus
// the frames just before it: each is checked against the frames' own
// beginnings and ends, whatever their length on a busy machine.
constexpr double ARROW_FIRST_MS = 280, ARROW_EVERY_MS = 145;
struct ArrowTimes {
    bool ok = false;
    std::size_t steps = 0;
    std::string text, fault;
};
ArrowTimes arrow_times(std::vector<FrameLog::Frame> frames, double pressed) {
    std::sort(frames.begin(), frames.end(),
              [](const FrameLog::Frame& x, const FrameLog::Frame& y) { return x.began < y.began; });
    std::vector<std::size_t> at;  // the frame of each step
    for (std::size_t j = 0; j < frames.size(); ++j)
        for (std::int64_t k = 0; k < frames[j].steps; ++k) at.push_back(j);
    ArrowTimes t;
    t.steps = at.size();
    for (std::size_t j : at) t.text += " " + std::to_string(static_cast<int>(frames[j].began - pressed));
    if (at.size() < 5) {
        t.fault = "; fewer than 5";
        return t;
    }
    std::size_t before_first = 0;
    for (std::size_t j = 0; j < at[0]; ++j) before_first += frames[j].began >= pressed;
    if (before_first > 2) {
        t.fault = "; the first came after " + std::to_string(before_first) + " UI frames";
        return t;
    }
    for (std::size_t i = 1; i < at.size(); ++i) {
        const FrameLog::Frame& step = frames[at[i]];
        const FrameLog::Frame& last = frames[at[i - 1]];
        const double due = i == 1 ? ARROW_FIRST_MS : ARROW_EVERY_MS;
        const double longest = step.ended - last.began, shortest = step.began - last.ended;
        const double frames_before = at[i] >= 2 ? step.ended - frames[at[i] - 2].began : step.ended - step.began;
        if (longest < due - 1 || shortest > due + frames_before + 1) {
            t.fault = "; step " + std::to_string(i + 1) + " came " + std::to_string(static_cast<int>(shortest)) +
                      "-" + std::to_string(static_cast<int>(longest)) + " ms after the one before, its UI frames " +
                      std::to_string(static_cast<int>(frames_before)) + " ms";
            return t;
        }
    }
    t.ok = true;
    return t;
}

using Clock = std::chrono::steady_clock;
// How long the hover waits for a UI system's focus stack to stay the same.
constexpr double STACK_SETTLE_MS = 120;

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
    FrameLog log;
    log.state = probe.state;
    a.log = b.log = &log;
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
    log.on = true;
    // Until N UI frames began at or after t on the game's clock.
    auto frames_from = [&](double t, std::size_t n) {
        return within(GENEROUS_MS, [&] {
            std::size_t k = 0;
            for (const FrameLog::Frame& f : log.seen()) k += f.began >= t;
            return k >= n;
        });
    };
    point(200, 265, false);
    expect.that(within(GENEROUS_MS, [&] {
                    probe.state(state);
                    return state[HOVER_RAN] == 1;
                }),
                "a hover pass was allowed: the UI stacks and the first pointer settled");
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
    // The press and the release on the game's clock; the steps as the UI
    // frames of the game saw them (the scenario takes no state meanwhile).
    auto steps_from = [&](double t) {
        std::int64_t n = 0;
        for (const FrameLog::Frame& f : log.seen())
            if (f.began >= t) n += f.steps;
        return n;
    };
    const double pressed = clock_ms();
    point(1310, 140, true);
    constexpr std::int64_t WANTED_STEPS = 6;
    expect.that(within(GENEROUS_MS, [&] { return steps_from(0) >= WANTED_STEPS; }),
                "the held arrow stepped " + std::to_string(WANTED_STEPS) + " times (saw " +
                    std::to_string(steps_from(0)) + " in " + std::to_string(log.seen().size()) + " UI frames)");
    const double released = clock_ms();
    point(1310, 140, false);
    std::array<std::int64_t, 7> last{};
    const bool ended = within(GENEROUS_MS, [&] {
        std::size_t after = 0;
        for (const FrameLog::Frame& f : log.seen(&last)) after += f.began >= released;
        return last[LIST_MODE] == 0 && after >= 4;
    });
    const ArrowTimes times = arrow_times(log.seen(), pressed);
    expect.note("arrow steps at (ms):" + times.text);
    expect.that(times.ok, "+1 at once, +1 280 ms later, then every 145 ms, each in the first UI frame at its time (" +
                              std::to_string(times.steps) + " steps" + times.fault + ")");
    expect.that(ended && steps_from(released) == 0, "the release ended the repeat");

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
    const double locked_came = clock_ms();
    b.ui_systems[1] = g.address(locked.ui_system);
    expect.that(frames_from(locked_came + STACK_SETTLE_MS + 30, 1),
                "the UI frames ran on past the time the locked screen's stack takes to settle");
    g.clear_calls();
    const double moved = clock_ms();
    point(900, 140, false);
    expect.that(frames_from(moved, 4) && within(GENEROUS_MS, [&] {
                    probe.state(state);
                    return state[OVER_CONTROL] == 1;
                }),
                "the UI frames saw the pointer over the locked list's stepper track");
    point(905, 140, true);
    const bool dragging = within(GENEROUS_MS, [&] {
        probe.state(state);
        return state[LIST_MODE] == 2;
    });
    const double let_go = clock_ms();
    point(905, 140, false);
    expect.that(frames_from(let_go, 4), "the UI frames ran on after the release");
    log.on = false;
    expect.that(dragging, "the track drag started on the locked list screen");
    bool locked_selected = false;
    for (const UiCall& c : g.calls_of({UiFn::CtrlSelect}))
        locked_selected = locked_selected || c.object == g.address(locked.controller);
    expect.that(!locked_selected, "no select on the list whose current index cannot be read");

    // Both threads' frame jobs since the calls were last cleared.
    std::uint64_t from_a = 0, from_b = 0;
    within(GENEROUS_MS, [&] {
        from_a = from_b = 0;
        for (const UiCall& c : g.calls_of({UiFn::FrameJob})) (c.object == 0xA ? from_a : from_b) += 1;
        return from_a > 10 && from_b > 10;
    });
    a.end();
    b.end();
    UiGraph::on_focus = nullptr;
    expect.that(g.refused_calls() == 0, "no game function got an object it must not (" +
                                             std::to_string(g.refused_calls()) + ")");
    expect.that(from_a > 10 && from_b > 10, "both UI threads ran their frame jobs (" + std::to_string(from_a) + ", " +
                                                std::to_string(from_b) + ")");
    expect.that(JOBS_WHILE_FOCUSING.load() > 0, "a frame job came while the other thread's hover was in the game's focus (" +
                                                    std::to_string(JOBS_WHILE_FOCUSING.load()) + " of " +
                                                    std::to_string(FOCUS_WAITS.load()) + ")");
}

const ScenarioRegistration REGISTER_MENU_HOVER{{"menu-hover", "", menu_hover}};

}  // namespace
}  // namespace mx::standin
