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

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/ui_graph.h"
#include "standin/ui_scenes.h"

namespace mx::standin {
namespace {

constexpr const wchar_t* LOADER = L"amd_fidelityfx_loader_xbox.dll";

void* reserve_pages(std::size_t bytes) { return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE); }
void no_access_pages(void* at, std::size_t bytes) {
    DWORD old = 0;
    VirtualProtect(at, bytes, PAGE_NOACCESS, &old);
}
void release_pages(void* at, std::size_t) { VirtualFree(at, 0, MEM_RELEASE); }
constexpr UiPages WINDOWS_PAGES{&reserve_pages, &no_access_pages, &release_pages};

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

using Handler = std::uint64_t (*)(std::uint64_t object, std::uint64_t a2, std::uint64_t a3, std::uint64_t a4);

// As the game dispatches a UI message: through the object's class table.
std::uint64_t send_message(std::uint64_t object, std::uint64_t a2, std::uint64_t a3, std::uint64_t a4) {
    std::uint64_t klass, handler;
    std::memcpy(&klass, reinterpret_cast<const void*>(object), sizeof klass);
    std::memcpy(&handler, reinterpret_cast<const void*>(klass + 0x20), sizeof handler);
    return reinterpret_cast<Handler>(handler)(object, a2, a3, a4);
}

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

}  // namespace
}  // namespace mx::standin
