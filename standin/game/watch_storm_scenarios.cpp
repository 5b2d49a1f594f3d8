// F8 pressed on and on in front of the stand-in game's window, with the
// write watch on, while three game threads keep writing the two watched
// words of the player's equipped-weapons block, each through code of its own;
// now and then the block moves (a weapon change). Run with the controls probe
// in the FidelityFX loader's place on a virtual display.

#include <windows.h>

#include <tlhelp32.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
constexpr int RECORDINGS = 100;
constexpr int WRITERS = 3;
// Every fifth recording starts on a block that moved since the last one;
// before every tenth, the writers write nothing from the stop until after
// the move, more than a second later.
constexpr int MOVE_EVERY = 5;
constexpr int QUIET_EVERY = 10;
constexpr std::uint32_t QUIET_MS = 1100;
// Two places for the player's objects, taken in turn, so that each
// weapon change moves the block.
constexpr std::uint32_t ROOMS[2][2] = {{0xA600000, 0xA680000}, {0xA680000, 0xA700000}};

// The game's code that writes the equipped weapon, one copy per writer.
template <int N>
__attribute__((noinline)) void write_words(volatile std::uint64_t* words, std::uint64_t value) {
    words[0] = value + N;
    words[1] = value + N + 1;
}
using WriteFn = void (*)(volatile std::uint64_t*, std::uint64_t);
const WriteFn WRITE_FNS[WRITERS] = {&write_words<0>, &write_words<1>, &write_words<2>};
constexpr std::uint64_t WRITE_FN_BYTES = 64;

// The game threads that write the block's words about once a millisecond.
// A pause holds each between two writes.
struct Writers {
    std::atomic<std::uint64_t> block{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> pause{false};
    std::atomic<int> paused{0};
    std::atomic<std::uint64_t> writes[WRITERS] = {};
    std::atomic<DWORD> ids[WRITERS] = {};
    HANDLE resume = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> threads;

    void start() {
        for (int i = 0; i < WRITERS; ++i)
            threads.emplace_back([this, i] {
                ids[i].store(GetCurrentThreadId());
                for (std::uint64_t n = 0; !stop.load(); ++n) {
                    if (pause.load()) {
                        paused.fetch_add(1);
                        WaitForSingleObject(resume, INFINITE);
                        paused.fetch_sub(1);
                    }
                    WRITE_FNS[i](reinterpret_cast<volatile std::uint64_t*>(block.load() + 0x88), n);
                    writes[i].fetch_add(1);
                    Sleep(1);
                }
            });
    }
    // Until every writer has written `n` more times; false after the limit.
    bool wrote(std::uint64_t n) {
        std::uint64_t until[WRITERS];
        for (int i = 0; i < WRITERS; ++i) until[i] = writes[i].load() + n;
        return pump(WAIT_LIMIT_MS, [&] {
            for (int i = 0; i < WRITERS; ++i)
                if (writes[i].load() < until[i]) return false;
            return true;
        });
    }
    bool is_writer(DWORD id) const {
        for (const auto& w : ids)
            if (w.load() == id) return true;
        return false;
    }
    bool hold() {
        ResetEvent(resume);
        pause.store(true);
        return pump(WAIT_LIMIT_MS, [&] { return paused.load() == WRITERS; });
    }
    void go_on() {
        pause.store(false);
        SetEvent(resume);
    }
    void end() {
        stop.store(true);
        go_on();
        for (std::thread& t : threads) t.join();
    }
};

struct ThreadRegisters {
    DWORD id;
    bool read;
    std::uint64_t dr0, dr1, dr7;
};

// The debug registers of every thread of the game but `skip`, read while no
// thread writes the watched words (none can be taking a hit).
std::vector<ThreadRegisters> all_registers(DWORD skip) {
    std::vector<ThreadRegisters> out;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return out;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == skip) continue;
        ThreadRegisters r{entry.th32ThreadID, false, 0, 0, 0};
        CONTEXT ctx{};
        ctx.ContextFlags = CONTEXT_DEBUG_REGISTERS;
        if (entry.th32ThreadID == GetCurrentThreadId()) {
            r.read = GetThreadContext(GetCurrentThread(), &ctx) != 0;
        } else if (HANDLE t = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT, FALSE, entry.th32ThreadID)) {
            if (SuspendThread(t) != static_cast<DWORD>(-1)) {
                r.read = GetThreadContext(t, &ctx) != 0;
                ResumeThread(t);
            }
            CloseHandle(t);
        }
        r.dr0 = ctx.Dr0;
        r.dr1 = ctx.Dr1;
        r.dr7 = ctx.Dr7;
        out.push_back(r);
    }
    CloseHandle(snapshot);
    return out;
}

// Ends the game, saying what it waited for, when the frames or a writer
// (while not held) stop for 20 s: a thread stopped for ever fails as itself.
struct HangLimit {
    static constexpr DWORD LIMIT_MS = 20000;
    HangLimit(const std::atomic<std::uint64_t>& frame_count, Writers& game_writers)
        : frames(&frame_count), writers(&game_writers) {}
    const std::atomic<std::uint64_t>* frames;
    Writers* writers;
    std::atomic<int> recording{0};
    std::atomic<bool> done{false};
    std::thread thread;

    void start() {
        thread = std::thread([this] {
            std::uint64_t last[WRITERS + 1] = {};
            DWORD since[WRITERS + 1] = {};
            for (DWORD now = GetTickCount(); !done.load(); now = GetTickCount()) {
                Sleep(100);
                for (int i = 0; i <= WRITERS; ++i) {
                    const std::uint64_t n = i == WRITERS ? frames->load() : writers->writes[i].load();
                    const bool held = i < WRITERS && writers->pause.load();
                    if (n != last[i] || held || since[i] == 0) {
                        last[i] = n;
                        since[i] = now;
                    } else if (now - since[i] > LIMIT_MS) {
                        std::printf("standin-game: watch-storm: expectation failed: %s has not gone on for %lu ms "
                                    "in recording %d\n",
                                    i == WRITERS ? "the game's frame thread" : ("writer " + std::to_string(i)).c_str(),
                                    LIMIT_MS, recording.load());
                        std::fflush(stdout);
                        TerminateProcess(GetCurrentProcess(), 1);
                    }
                }
            }
        });
    }
    void end() {
        done.store(true);
        thread.join();
    }
};

// The number in "... in {n} threads" or "write watch off ({n} threads)", -1 without the line.
int thread_count(const std::string& text, const std::string& before) {
    const std::size_t at = text.find(before);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + before.size());
}

// `watch-storm`: 100 F8 recordings with the write watch on, the block moving
// before every fifth. Each recording's header names the block and a thread
// count that is true: every thread but the frame thread, each of them
// carrying the two words when the writers are held right after the start;
// each summary holds a write by every writer; after each stop, once the
// writers wrote again, no thread carries the watch. Before every tenth the
// writers keep the earlier block's watch over the move, and the arming moves
// them. No wait of the game or the controls stops for ever.
void watch_storm(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    std::ofstream(folder + "marlinox.ini", std::ios::binary) << "[options]\nwrite_watch = on\n";

    PlayerGame foot(false, 0, true);
    const GameImage& game = foot.game;
    WeaponLayout layouts[2];
    int room = 0;
    auto build = [&] {
        layouts[room].build(game, room_allocator(game, ROOMS[room][0], ROOMS[room][1]),
                            {{.hash = 0x1A000001, .hold_slots = {0, 2}}}, 4, game.base() + CHARACTER_RVA);
        return layouts[room].equipped_component;
    };
    foot.hold_keys({});
    Writers writers;
    writers.block.store(build());

    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto mouse = probe<void (*)(std::uint64_t*)>(expect, "mx_probe_mouse");
    if (start == nullptr || mouse == nullptr) return;
    HWND window = open_window(L"MarlinoxStandinWatchStorm", L"marlinox watch storm game", 40);
    expect.that((start() & 1) == 1, "the controls started");
    const std::string run_log = folder + "marlinox-run1.log";
    auto logged = [&](const std::string& text) { return count_lines(read_file(run_log), text) > 0; };
    auto log_end = [&] { return " (the run log's last line: " + last_line(read_file(run_log)) + ")"; };

    // The game's frame thread: the input update every 16 ms, and the weapon
    // change between two frames when one is asked for.
    std::atomic<bool> stop{false};
    std::atomic<bool> move_block{false};
    std::atomic<std::uint64_t> frame_count{0};
    std::atomic<DWORD> frame_thread{0};
    std::thread frames([&] {
        frame_thread.store(GetCurrentThreadId());
        while (!stop.load()) {
            if (move_block.load()) {
                room ^= 1;
                writers.block.store(build());
                move_block.store(false);
            }
            foot.input_update();
            frame_count.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(16));
        }
    });
    writers.start();
    HangLimit limit(frame_count, writers);
    limit.start();

    auto frames_run = [&](std::uint64_t n) {
        const std::uint64_t until = frame_count.load() + n;
        return pump(WAIT_LIMIT_MS, [&] { return frame_count.load() >= until; });
    };
    // F8 held until the run log has `line`, then let go for two frames.
    auto press_until = [&](const std::string& line) {
        foot.hold_keys({F8});
        const bool read = pump(WAIT_LIMIT_MS, [&] { return logged(line); });
        foot.hold_keys({});
        frames_run(2);
        return read;
    };

    int failed_at = 0, moves = 0, least = 1 << 30, most = 0;
    std::uint64_t hits_total = 0;
    if (expect.that(pump(WAIT_LIMIT_MS, [&] { return probe_sees_focus(mouse); }), "the game window has the focus") &&
        expect.that(pump(WAIT_LIMIT_MS, [&] { return logged("BINDDUMP "); }),
                    "the first slow step's BINDDUMP line" + log_end())) {
        for (int n = 1; n <= RECORDINGS && failed_at == 0; ++n) {
            limit.recording.store(n);
            const std::string at = "recording " + std::to_string(n) + ": ";
            bool ok = true;
            if (n % MOVE_EVERY == 0) {
                const std::uint64_t before = writers.block.load();
                const bool quiet = n % QUIET_EVERY == 0;  // the writers are held since the stop
                if (quiet) pump(QUIET_MS);
                move_block.store(true);
                ok = expect.that(pump(WAIT_LIMIT_MS, [&] { return !move_block.load(); }), at + "the block moved");
                if (quiet) writers.go_on();
                ok = ok && expect.that(writers.block.load() != before, at + "the block is elsewhere") &&
                     expect.that(writers.wrote(2), at + "the writers write the moved block");
                ++moves;
            }
            const std::uint64_t block = writers.block.load();
            const std::string name = "marlinox-timeline-" + std::to_string(n) + ".txt";
            const std::string watch = "write watch on the equipped weapon (" + hex(block) + " +0x88 / +0x90) in ";
            // The header, with its watch line, follows the arming.
            ok = ok &&
                 expect.that(press_until("F8 recording " + std::to_string(n) + " started (" + name),
                             at + "started" + log_end()) &&
                 expect.that(pump(WAIT_LIMIT_MS, [&] { return read_file(folder + name).find(watch) != std::string::npos; }),
                             at + "the header's watch line on " + hex(block) + ":\n" + read_file(folder + name));
            // The threads that carry the two words right after the arming.
            int carrying = 0, others = 0;
            if (ok && (ok = expect.that(writers.hold(), at + "the writers are held"))) {
                for (const ThreadRegisters& r : all_registers(frame_thread.load())) {
                    ++others;
                    if (r.read && r.dr0 == block + 0x88 && r.dr1 == block + 0x90 && (r.dr7 & 0xFF0005) == 0xDD0005)
                        ++carrying;
                }
                writers.go_on();
            }
            // Before a quiet spell the writers are held from before the stop.
            const bool quiet_next = (n + 1) % QUIET_EVERY == 0;
            ok = ok && expect.that(writers.wrote(3), at + "the writers write while recording") &&
                 expect.that(!quiet_next || writers.hold(), at + "the writers are held for the stop") &&
                 expect.that(press_until("F8 recording " + std::to_string(n) + " stopped (" + name + ")"),
                             at + "stopped" + log_end());
            // Once each writer wrote again, no thread carries the watch. Held
            // since before the stop, the writers still carry it; no other
            // thread does.
            if (ok && (ok = expect.that((quiet_next || writers.wrote(2)) && writers.hold(),
                                        at + "the writers are held"))) {
                int still = 0, writers_on = 0;
                for (const ThreadRegisters& r : all_registers(frame_thread.load())) {
                    const bool on = !r.read || r.dr0 != 0 || r.dr1 != 0 || (r.dr7 & 0xFF0005) != 0;
                    if (quiet_next && writers.is_writer(r.id))
                        writers_on += r.dr0 == block + 0x88 && r.dr1 == block + 0x90 ? 1 : 0;
                    else if (on)
                        ++still;
                }
                if (!quiet_next) writers.go_on();
                ok = expect.that(still == 0, at + std::to_string(still) + " threads still carry the watch after the stop") &&
                     expect.that(!quiet_next || writers_on == WRITERS,
                                 at + std::to_string(writers_on) + " held writers still carry the watch, not " +
                                     std::to_string(WRITERS));
            }
            if (!ok) {
                failed_at = n;
                break;
            }
            const std::string timeline = read_file(folder + name);
            const int header = thread_count(timeline, "\n" + watch);
            const int off = thread_count(timeline, "\nwrite watch off (");
            if (header >= 0 && header < least) least = header;
            if (header > most) most = header;
            bool by[WRITERS] = {};
            const std::size_t summary = timeline.find("\nwrite watch off (");
            for (const devtools_scenery::Hit& hit :
                 devtools_scenery::watch_hits(summary == std::string::npos ? "" : timeline.substr(summary), game.base())) {
                ++hits_total;
                for (int i = 0; i < WRITERS; ++i) {
                    const auto fn = reinterpret_cast<std::uint64_t>(WRITE_FNS[i]);
                    by[i] = by[i] || (hit.address > fn && hit.address < fn + WRITE_FN_BYTES);
                }
            }
            ok = expect.that(header == carrying && header == others,
                             at + "the header's " + std::to_string(header) + " threads are those that carry the words (" +
                                 std::to_string(carrying) + "), every thread but the frame thread (" +
                                 std::to_string(others) + ")") &&
                 expect.that(off == others, at + "write watch off (" + std::to_string(off) + " threads), not " +
                                                std::to_string(others)) &&
                 expect.that(by[0] && by[1] && by[2], at + "a write by every writer among the hits:\n" + timeline);
            if (!ok) failed_at = n;
        }
    }
    stop = true;
    frames.join();
    writers.end();
    limit.end();
    std::uint64_t writes = 0;
    for (const auto& w : writers.writes) writes += w.load();
    expect.note(std::to_string(failed_at == 0 ? RECORDINGS : failed_at - 1) + " recordings passed, the block moved " +
                std::to_string(moves) + " times; headers of " + std::to_string(least) + " to " + std::to_string(most) +
                " threads; " + std::to_string(hits_total) + " summary lines; " + std::to_string(writes) + " writes");
    if (failed_at != 0) expect.note(run_log + " ends:\n" + last_line(read_file(run_log)));
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_WATCH_STORM{{"watch-storm", "", watch_storm}};

}  // namespace
}  // namespace mx::standin
