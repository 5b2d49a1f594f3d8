// The developer diagnostics in the stand-in game's own window, run with the
// controls probe in the FidelityFX loader's place on a virtual display: the
// player is on foot; the input mapper hands out JUMP's object with a value
// record and a ring, and one mapping holding a binding of the game's; JUMP's
// object is named in the pad region. Every 16 ms the game's frame fills its
// key state, runs its input update and reads JUMP through the action read's
// main site.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr std::uint32_t JUMP = 0x31;  // its index in the game's action table
constexpr std::uint8_t KEY_K = 0x4B;
constexpr std::uint32_t PAD_REGION_OFFSET = 0x40;  // where the pad region names JUMP's object
constexpr std::uint32_t JUMP_SOURCE = 0x1203;
constexpr int PAD_DELAY_FRAMES = 6;
// In JUMP's mapping (the first marked, so the first mapping slot): its id,
// and its binding of one entry, laid out behind the pointer array.
constexpr std::uint32_t JUMP_MAPPING = MAPPINGS_RVA;
constexpr std::uint32_t JUMP_BINDING = JUMP_MAPPING + 0xA0;
constexpr std::uint32_t JUMP_ENTRIES = JUMP_MAPPING + 0xC0;

constexpr const char* INI =
    "[options]\nlog_reads = on\nsnap_action = JUMP\nscan_action = JUMP\n[foot]\nK = JUMP pad:A\n";

std::string hex_lower(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

std::size_t line_count(const std::string& text) {
    std::size_t n = 0;
    for (char c : text) n += c == '\n';
    return n;
}

void place_jump_binding(const GameImage& game) {
    game.place<std::uint32_t>(JUMP_MAPPING + 0x18, 0x20031);
    game.place<std::uint64_t>(JUMP_MAPPING + 0x10, game.base() + JUMP_BINDING);
    game.place<std::uint32_t>(JUMP_BINDING, 1);
    game.place<std::uint32_t>(JUMP_BINDING + 4, 1);
    game.place<std::uint64_t>(JUMP_BINDING + 8, game.base() + JUMP_ENTRIES);
    const std::uint32_t entry[3] = {0x1020, 0x13, 0};
    game.place(JUMP_ENTRIES, entry);
}

// `diagnostics`: with `log_reads = on` and JUMP named by `snap_action` and
// `scan_action`, K (bound to JUMP and pad:A) pressed for 300 ms and let go,
// the game's own JUMP value 1 from a few frames after the press until the
// release (the pad's A reaching the game): the
// run log holds the READS, TRACE, SCAN and BINDDUMP lines of the first slow
// steps, and the press's SNAP, KEY and LEARN lines; the bindings dump has
// its header and one row per action, JUMP's with the game's binding.
void diagnostics(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << INI;
    PlayerGame foot(false, 0, true);
    LiveValueRecord jump{};
    const std::uint64_t jump_key = foot.mark(JUMP, &jump);
    const std::uint64_t jump_object = jump_key - ACTION_KEY;
    // Three ring entries, the newest at the head: source, value, time.
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t entry[3] = {GAME_SOURCE, 0, 100 + i};
        std::memcpy(jump.ring[i], entry, sizeof entry);
    }
    jump.value.entry_count = 3;
    jump.value.head = 2;
    place_jump_binding(foot.game);
    foot.game.place<std::uint64_t>(GAMEPLAY_CONTROL_RVA + PAD_REGION_OFFSET, jump_object);
    // One input source of the game's in the object, for the scan's survey.
    const auto jump_rva = static_cast<std::uint32_t>(jump_object - foot.game.base());
    foot.game.place<std::uint32_t>(jump_rva, 1);
    foot.game.place<std::uint32_t>(jump_rva + 0x28, JUMP_SOURCE);
    foot.hold_keys({});

    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;
    HWND window = open_window(L"MarlinoxStandinDiagnosticsGame", L"marlinox diagnostics game", 40);
    expect.that((start() & 1) == 1, "the controls started");
    const std::string log_path = folder + "marlinox-run1.log";
    auto has = [&](const std::string& text) { return count_lines(read_file(log_path), text) != 0; };

    std::atomic<bool> pressed{false}, stop{false};
    std::atomic<int> frames_held{0};  // the frames that read K down, as the game last counted them
    std::thread frames([&] {
        int held_frames = 0;
        while (!stop.load()) {
            const bool down = pressed.load();
            held_frames = down ? held_frames + 1 : 0;
            if (down)
                foot.hold_keys({KEY_K});
            else
                foot.hold_keys({});
            foot.input_update();
            // The pad's A reaches the game's own value some frames after
            // the press, past the probe's window of reads just before it.
            std::atomic_ref<float>(jump.value.value).store(held_frames > PAD_DELAY_FRAMES ? 1.0f : 0.0f);
            foot.read(0, 0, 0, jump_key);
            frames_held.store(held_frames);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    if (expect.that(pump(WAIT_LIMIT_MS, [&] { return probe_sees_focus(mouse); }), "the game window has the focus")) {
        // The first slow steps: the read recording, the dump and the scan.
        expect.that(pump(WAIT_LIMIT_MS, [&] { return has("READS in foot: ") && has("BINDDUMP ") && has("SCAN source type "); }),
                    "READS, BINDDUMP and SCAN lines from the first slow steps");
        // K held until the pad's A has been the game's value for some frames.
        pressed = true;
        expect.that(pump(WAIT_LIMIT_MS, [&] { return frames_held.load() >= PAD_DELAY_FRAMES + 12; }),
                    "K held for " + std::to_string(PAD_DELAY_FRAMES + 12) + " of the game's frames (it counted " +
                        std::to_string(frames_held.load()) + ")");
        pressed = false;
        expect.that(pump(WAIT_LIMIT_MS, [&] { return has("KEY K ") && has("LEARN K "); }),
                    "KEY and LEARN lines after K is let go");
    }
    stop = true;
    frames.join();
    const std::string log = read_file(log_path);
    expect.note("marlinox-run1.log:\n" + log);
    DestroyWindow(window);

    const std::vector<std::string> lines = run_log_messages(log);
    auto starts = [&](const std::string& head) {
        for (const std::string& l : lines)
            if (l.rfind(head, 0) == 0) return true;
        return false;
    };
    expect.that(starts("READS in foot: "), "a READS line");
    expect.that(starts("SNAP JUMP via K held=true frame="), "a SNAP line of JUMP while K is held");
    expect.that(starts("TRACE JUMP f="), "a TRACE line of JUMP");
    expect.that(starts("KEY K "), "a KEY line of K");
    expect.that(starts("LEARN K in foot via pad:A: JUMP("), "a LEARN line via pad:A naming JUMP");
    expect.that(starts("RING JUMP state+0x48:"), "a RING line of JUMP");
    expect.that(starts("SCAN JUMP: id 0x31 action " + hex_lower(jump_object)), "a SCAN line of JUMP's object");
    expect.that(log.find("| pad+0x40=action |") != std::string::npos, "the scan finds the object in the pad region");
    expect.that(starts("SCAN source type 0x12: 1 bindings, e.g. JUMP=0x1203"), "the scan's survey of JUMP's source");
    expect.that(starts("BINDDUMP 1 of 858 actions have bindings -> marlinox-bindings-dump.tsv (written)"),
                "the BINDDUMP line says the dump was written");
    const std::string dump = read_file(folder + "marlinox-bindings-dump.tsv");
    expect.that(line_count(dump) == 859, "the dump has 859 lines: " + std::to_string(line_count(dump)));
    expect.that(dump.find("\n0x031\tJUMP\t0:20031=1020+13\n") != std::string::npos,
                "JUMP's row shows its mapping and the game's binding");
}

const ScenarioRegistration REGISTER_DIAGNOSTICS{{"diagnostics", "", diagnostics}};

}  // namespace
}  // namespace mx::standin
