// Scenarios of the game's keyboard device and of the source rebinds, run
// with the controls probe in the FidelityFX loader's place while the game's
// frame thread calls its input update: the device registers only at its
// fourth query, and JUMP's first binding entry lies behind its list record.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "standin/game/game_frames.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t MAPPER_DEVICE_SLOT_STRIDE = 0x30;
constexpr std::uint32_t MAPPER_DEVICE_SLOTS = 8;
constexpr std::uint8_t KEYBOARD_INDEX = 5;
constexpr std::uint8_t NOT_REGISTERED = 0xFF;
constexpr std::uint32_t UNREGISTERED_QUERIES = 3;

// The routing rebuild the controls ask for after an attach (its result unused).
constexpr std::uint32_t ROUTING_REBUILD_RVA = 0x1BA5250;

constexpr std::uint32_t JUMP = 0x031;
constexpr std::uint32_t JUMP_ENTRY_RVA = 0xA890000;

namespace device {
inline std::uintptr_t base = 0;
inline std::atomic<std::uint32_t> queries{0};
inline std::atomic<std::uint32_t> attaches{0};

std::uint8_t slot(std::uint32_t k) {
    return *reinterpret_cast<volatile std::uint8_t*>(base + GAME_MAPPER_DEVICE_SLOT + MAPPER_DEVICE_SLOT_STRIDE * k);
}
// Not registered for the first three queries, then the keyboard's index.
std::uint8_t index_of(std::uint64_t) {
    return queries.fetch_add(1) < UNREGISTERED_QUERIES ? NOT_REGISTERED : KEYBOARD_INDEX;
}
void attach(std::uint32_t index) {
    attaches.fetch_add(1);
    for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k)
        if (slot(k) == NOT_REGISTERED) {
            *reinterpret_cast<volatile std::uint8_t*>(base + GAME_MAPPER_DEVICE_SLOT + MAPPER_DEVICE_SLOT_STRIDE * k) =
                static_cast<std::uint8_t>(index);
            return;
        }
}
}  // namespace device

std::uint32_t code_of(const std::uint32_t* entry) { return __atomic_load_n(entry, __ATOMIC_ACQUIRE); }

// `controls-devices`: with a [native] key the keyboard device is asked for
// its index at every slow step; three "not registered" answers give one
// line, the fourth attaches it with the attach line. `rebind =
// JUMP:0x3008` writes JUMP's first entry, and removing the option from
// marlinox.ini puts 0x20 back.
void controls_devices(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    const std::string log_path = folder + "marlinox-run1.log";
    const std::string with_rebind = "[native]\nE = ENTER\n[options]\nrebind = JUMP:0x3008\n";
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << with_rebind;

    PlayerGame foot(false, 0, true);
    device::base = foot.game.base();
    foot.game.place_function(GAME_DEVICE_INDEX, &device::index_of);
    foot.game.place_function(GAME_ATTACH_DEVICE, &device::attach);
    foot.game.place<std::uint8_t>(ROUTING_REBUILD_RVA, 0xC3);
    for (std::uint32_t k = 0; k < MAPPER_DEVICE_SLOTS; ++k)
        foot.game.place<std::uint8_t>(GAME_MAPPER_DEVICE_SLOT + MAPPER_DEVICE_SLOT_STRIDE * k, NOT_REGISTERED);
    const std::uint32_t* jump = foot.first_entry(foot.mark(JUMP, nullptr), JUMP_ENTRY_RVA, 0x20);
    foot.hold_keys({});

    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    if (start == nullptr) return;
    GameFrames frames(foot.game);
    expect.that((start() & 1) == 1, "the controls started");
    auto lines = [&](const std::string& text) { return count_lines(read_file(log_path), text); };

    const std::string attached = "KEYBIND keyboard device id 5 attached to the player's mapper";
    expect.that(pump(WAIT_LIMIT_MS, [&] { return lines(attached) == 1; }), "the attach line once the device registered");
    expect.that(device::queries.load() >= UNREGISTERED_QUERIES + 1 && device::attaches.load() == 1 &&
                    device::slot(0) == KEYBOARD_INDEX,
                "attached once, at the fourth query (" + std::to_string(device::queries.load()) + " queries)");
    expect.that(lines("KEYBIND keyboard device id 255: not registered yet, not attached (tried again each frame)") == 1,
                "one not-registered line before it");

    expect.that(code_of(jump) == 0x3008, "JUMP's first entry holds 0x3008");
    expect.that(lines("REBIND JUMP source 0x20 -> 0x3008") == 1, "one REBIND line");
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[native]\nE = ENTER\n";
    expect.that(pump(WAIT_LIMIT_MS, [&] { return code_of(jump) == 0x20; }), "0x20 back once the option is gone");
    expect.that(pump(WAIT_LIMIT_MS, [&] { return lines("REBIND JUMP back to 0x20") == 1; }), "one REBIND back line");
    expect.note("marlinox-run1.log:\n" + read_file(log_path));
}

const ScenarioRegistration REGISTER_CONTROLS_DEVICES{{"controls-devices", "", controls_devices}};

}  // namespace
}  // namespace mx::standin
