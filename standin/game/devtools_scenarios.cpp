// The developer keys in the stand-in game's own window, run with the
// controls probe in the FidelityFX loader's place on a virtual display: F11
// and F8 go into the game's key state; the game's frame thread runs its
// input update every 16 ms; a writer thread of the game keeps writing the
// two watched words of the player's equipped-weapons block. The game's data
// holds a few INPUT_ names, and its action array maps ATTACK.

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/devtools_scenery.h"
#include "standin/game/player_scenery.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/weapon_layout.h"

namespace mx::standin {
namespace {

constexpr std::uint8_t F8 = 0x77;
constexpr std::uint8_t F11 = 0x7A;
constexpr std::uint32_t ATTACK = 0x33;

// The mapper's action array as the dump and the scan read it: its count,
// then entries of 352 bytes at the action list (mappings count at + 4,
// their pointer array at + 8, the hash at + 0x128).
constexpr std::uint32_t ACTION_COUNT_RVA = 0xAB77BD4;
constexpr std::uint32_t ACTION_ENTRIES = 0x40;
constexpr std::uint32_t PLAIN_MAPPING_VTABLE_RVA = 0x65B4C80;
// Where the devtools' own objects go in the room.
constexpr std::uint32_t NAMES_RVA = 0xA500000;
constexpr std::uint32_t OBJECTS_RVA = 0xA510000;

constexpr char TABLE_NAME[] = "INPUT_ATTACK";
constexpr char FOREIGN_NAME[] = "INPUT_MARLINOX_STANDIN_ONLY";
constexpr char SHORT_NAME[] = "INPUT_AB";

using devtools_scenery::Hit;
using devtools_scenery::watch_hits;
using devtools_scenery::write_equipped_words;
using devtools_scenery::WRITER_BYTES;

// The names the scan should find in the game's data: a table name in 8-bit
// and UTF-16 form, one the table lacks, and one too short to be a name.
void place_names(const GameImage& game) {
    std::uint32_t at = NAMES_RVA;
    for (const char* text : {TABLE_NAME, FOREIGN_NAME, SHORT_NAME}) {
        game.place_bytes(at, {reinterpret_cast<const std::uint8_t*>(text), std::strlen(text) + 1});
        at += 0x100;
    }
    for (std::size_t i = 0; TABLE_NAME[i] != 0; ++i) game.place<std::uint16_t>(at + 2 * i, TABLE_NAME[i]);
}

// ATTACK's entry with one active plain mapping on key A in a context object.
void place_attack_mapping(const GameImage& game) {
    const std::uint64_t base = game.base();
    const std::uint32_t entry = LIST_RVA + OBJECT_STRIDE * ATTACK;
    const std::uint32_t mapping = OBJECTS_RVA, pointers = OBJECTS_RVA + 0x100, list = OBJECTS_RVA + 0x200,
                        inputs = OBJECTS_RVA + 0x300, context = OBJECTS_RVA + 0x400;
    game.place<std::uint32_t>(ACTION_COUNT_RVA, ACTION_ENTRIES);
    game.place<std::uint32_t>(entry + 4, 1);
    game.place<std::uint64_t>(entry + 8, base + pointers);
    game.place<std::uint32_t>(entry + 0x128, ACTION_HASHES[ATTACK]);
    game.place<std::uint64_t>(pointers, base + mapping);
    game.place<std::uint64_t>(mapping, base + PLAIN_MAPPING_VTABLE_RVA);
    game.place<std::uint64_t>(mapping + 0x08, base + context);
    game.place<std::uint64_t>(mapping + 0x10, base + list);
    game.place<std::uint16_t>(mapping + 0x18, ATTACK);
    game.place<std::uint8_t>(mapping + 0x41, 1);
    game.place<std::uint32_t>(list + 4, 1);
    game.place<std::uint64_t>(list + 8, base + inputs);
    game.place<std::uint32_t>(inputs, 'A');
    game.place<std::uint32_t>(inputs + 4, 0xF000);
    game.place<std::uint64_t>(context, base + 0x6000000);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

// The whole line of `text` that begins with `start` (after a line end), or "".
std::string line_starting(const std::string& text, const std::string& start) {
    const std::size_t at = text.find("\n" + start);
    if (at == std::string::npos) return {};
    return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

// `devtools [--again]`: in front of its window the game gets F11, then F8
// twice with the write watch on. F11 writes marlinox-dump-1.txt and, within
// a minute, marlinox-names-1.txt; F8 writes marlinox-timeline-1.txt with the
// watch line and the writer's hits in both slots. `--again` (the next
// process in the same folder) only checks that the numbers start at 1.
void devtools(Expect& expect, const std::vector<std::string>& args) {
    const bool again = !args.empty() && args[0] == "--again";
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[options]\nwrite_watch = on\n";

    PlayerGame foot(false, 0, true);
    const GameImage& game = foot.game;
    place_names(game);
    place_attack_mapping(game);
    WeaponLayout player;
    devtools_scenery::build_player(player, game);
    foot.hold_keys({});

    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;
    HWND window = open_window(L"MarlinoxStandinDevtoolsGame", L"marlinox devtools game", 40);
    expect.that((start() & 1) == 1, "the controls started");
    const std::string run_log = folder + (again ? "marlinox-run2.log" : "marlinox-run1.log");
    auto logged = [&](const std::string& text) { return count_lines(read_file(run_log), text) > 0; };
    auto focus = [&] {
        std::uint64_t m[11] = {};
        mouse(m);
        return m[3] != 0;
    };

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> frame_count{0};
    std::thread frames([&] {
        while (!stop.load()) {
            foot.input_update();
            frame_count.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    // The writer exists before the recording starts, so the watch covers it.
    auto* words = reinterpret_cast<volatile std::uint64_t*>(player.equipped_component + 0x88);
    std::atomic<std::uint64_t> writes{0};
    std::thread writer([&] {
        for (std::uint64_t n = 0; !stop.load(); n = writes.fetch_add(1) + 1) {
            write_equipped_words(words, n);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // What a wait saw last: the run log's last line.
    auto log_end = [&] { return " (the run log's last line: " + last_line(read_file(run_log)) + ")"; };
    // Until the game's frames have run `n` more.
    auto frames_run = [&](std::uint64_t n) {
        const std::uint64_t until = frame_count.load() + n;
        return pump(WAIT_LIMIT_MS, [&] { return frame_count.load() >= until; });
    };
    // A key held until the run log has `line` (the step that read it wrote
    // it), then let go for two frames, which read it up.
    auto press_until = [&](std::uint8_t key, const std::string& line) {
        foot.hold_keys({key});
        const bool read = pump(WAIT_LIMIT_MS, [&] { return logged(line); });
        foot.hold_keys({});
        frames_run(2);
        return read;
    };

    if (expect.that(pump(WAIT_LIMIT_MS, focus), "the game window has the focus")) {
        // The first slow step (it takes the write_watch option in) writes the bindings dump's line.
        expect.that(pump(WAIT_LIMIT_MS, [&] { return logged("BINDDUMP "); }),
                    "the first slow step's BINDDUMP line" + log_end());
        if (again) std::ofstream(folder + "marlinox-dump-1.txt", std::ios::binary) << "the earlier run's\n";
        expect.that(press_until(F11, "F11 dump 1: marlinox-dump-1.txt (written); menu trees asked; "
                                     "name scan started (marlinox-names-*.txt when done)"),
                    "the F11 line of dump 1 with the scan started" + log_end());
        const std::string dump = read_file(folder + "marlinox-dump-1.txt");
        expect.that(first_line(dump).rfind("marlinox 0.5.2: state ", 0) == 0,
                    "the dump begins with the state line: " + first_line(dump));
        expect.that(dump.find("\n\n== MAPPINGS by input context (1 contexts; mapper at game+0xab77b90)\n") !=
                            std::string::npos &&
                        line_starting(dump, "   ATTACK ") ==
                            "   ATTACK" + std::string(30, ' ') + " ctl 0x033 plain  ACTIVE st 0 : A m0",
                    "the dump lists ATTACK's mapping under its context");
        expect.that(dump.find("\n== equipped weapons (ECS 0x19) at " + hex(player.equipped_component) + "\n") !=
                        std::string::npos,
                    "the dump shows the equipped-weapons block");

        expect.that(press_until(F8, "F8 recording 1 started (marlinox-timeline-1.txt; F8 again stops it)"),
                    "the F8 line of recording 1" + log_end());
        // The recording watches the game's writer through some writes of each slot.
        const std::uint64_t written_before = writes.load();
        expect.that(pump(WAIT_LIMIT_MS, [&] { return writes.load() >= written_before + 40; }),
                    "the game's writer wrote on while recording");
        expect.that(press_until(F8, "F8 recording 1 stopped (marlinox-timeline-1.txt)"),
                    "recording 1 stopped" + log_end());
        const std::string timeline = read_file(folder + "marlinox-timeline-1.txt");
        const std::string watch = "write watch on the equipped weapon (" + hex(player.equipped_component) +
                                  " +0x88 / +0x90) in ";
        const std::size_t watch_at = timeline.find("\n" + watch);
        const int threads = watch_at == std::string::npos ? 0 : std::atoi(timeline.c_str() + watch_at + 1 + watch.size());
        expect.that(threads >= 1, "the watch line with at least one thread (" + std::to_string(threads) + ")");
        const std::size_t summary = timeline.find("\nwrite watch off (");
        expect.that(summary != std::string::npos, "the recording's watch summary");
        const auto writer_at = reinterpret_cast<std::uint64_t>(&write_equipped_words);
        bool slots[2] = {false, false}, inside = true;
        for (const Hit& hit : watch_hits(summary == std::string::npos ? "" : timeline.substr(summary), game.base())) {
            if (hit.slot == 0 || hit.slot == 1) slots[hit.slot] = true;
            inside = inside && hit.address > writer_at && hit.address < writer_at + WRITER_BYTES;
        }
        expect.that(slots[0] && slots[1], "hits in both slots");
        expect.that(inside, "every hit inside the writer at " + hex(writer_at));

        if (!again) {
            const std::string names_path = folder + "marlinox-names-1.txt";
            const bool written = pump(60000, [&] {
                return read_file(names_path).find("\n== actions still without a name") != std::string::npos;
            });
            expect.that(written, "marlinox-names-1.txt within a minute");
            const std::string names = read_file(names_path);
            expect.that(names.rfind("INPUT_ name scan 1: ", 0) == 0, "the names file's summary: " + first_line(names));
            const std::string attack = line_starting(names, "0x033  INPUT_ATTACK ");
            expect.that(attack.find("  mapped  x") != std::string::npos, "ATTACK found and mapped: " + attack);
            expect.that(!line_starting(names, "0x045  INPUT_MOVE_LEFT_ONLY ").empty(),
                        "a name of the runtime's own table found");
            const std::size_t others = names.find("\n== names that are no action of the table (");
            expect.that(others != std::string::npos &&
                            names.find("\nINPUT_MARLINOX_STANDIN_ONLY ", others) != std::string::npos,
                        "the name the table lacks among the names that are no action");
            expect.that(names.find("\nINPUT_AB ") == std::string::npos, "INPUT_AB is no name");
        }
    }
    stop = true;
    frames.join();
    writer.join();
    expect.note(run_log + ":\n" + read_file(run_log));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_DEVTOOLS{{"devtools", "[--again]", devtools}};

}  // namespace
}  // namespace mx::standin
