// Scenarios of the runtime's code patching and write watch, run with the
// patching probe (the runtime's code plus a few exports) in the FidelityFX
// loader's place: a call site of the game is redirected to a function of the
// DLL while another game thread keeps calling through it, and the write watch
// catches a game thread's writes.

#include <windows.h>

#include <fstream>
#include <iterator>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/game/dll_export.h"
#include "standin/game/game_image.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr const wchar_t* LOADER = L"amd_fidelityfx_loader_xbox.dll";

// The game's code for these scenarios, in the room: two callers of the stock
// function (`sub rsp, 28h; call stock; add rsp, 28h; ret`) with 0xCC padding
// between the functions, as the game's compiler leaves it, and the unwind
// table that lists them. Site A's displacement lies inside one aligned word;
// site B's crosses two words, so it is written with the other threads stopped.
constexpr std::uint32_t CODE = 0x200000;
constexpr std::uint32_t SITE_A = CODE + 0x08;
constexpr std::uint32_t SITE_B = CODE + 0x44;
constexpr std::uint32_t STOCK = CODE + 0x100;
constexpr std::uint32_t FIRST_GAP = SITE_A + 10;  // right after caller A
constexpr std::uint32_t WRITER = CODE + 0x180;    // mov [rcx], rdx; ret
constexpr std::uint32_t PDATA = CODE + 0x400;
constexpr std::uint32_t WORDS = CODE + 0x800;

using GameFn = int (*)();
using WriterFn = void (*)(std::uint64_t* to, std::uint64_t value);

int stock_answer() { return 7; }

struct Probe {
    int (*hook_call_site)(std::uintptr_t image, std::uint32_t site, std::uint32_t stock);
    int (*replacement)();
    std::size_t (*log)(char* out, std::size_t size);
    std::uint32_t (*set_write_watch)(std::uintptr_t image, int arm, std::uint64_t first, std::uint64_t second);
    std::uint32_t (*watch_hits)(std::uint64_t* entries);
};

bool load_probe(Expect& expect, Probe& probe) {
    HMODULE dll = GetModuleHandleW(LOADER);
    if (!expect.that(dll != nullptr, "amd_fidelityfx_loader_xbox.dll is loaded")) return false;
    return find(expect, dll, "mx_probe_hook_call_site", probe.hook_call_site) &&
           find(expect, dll, "mx_probe_replacement", probe.replacement) &&
           find(expect, dll, "mx_probe_log", probe.log) &&
           find(expect, dll, "mx_probe_set_write_watch", probe.set_write_watch) &&
           find(expect, dll, "mx_probe_watch_hits", probe.watch_hits);
}

void place_caller(const GameImage& game, std::uint32_t site, std::uint32_t target) {
    const std::int32_t rel = static_cast<std::int32_t>(target - (site + 5));
    std::uint8_t code[14] = {0x48, 0x83, 0xEC, 0x28, 0xE8, 0, 0, 0, 0, 0x48, 0x83, 0xC4, 0x28, 0xC3};
    std::memcpy(code + 5, &rel, 4);
    game.place_bytes(site - 4, code);
}

std::uintptr_t call_target(const GameImage& game, std::uint32_t site) {
    std::int32_t rel;
    std::memcpy(&rel, game.at(site + 1), 4);
    return game.base() + site + 5 + rel;
}

// Calls through both sites until told to stop, counting what came back.
struct Caller {
    const GameImage* game;
    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> odd{0};  // neither the stock answer nor the redirected one

    static DWORD WINAPI run(void* self) {
        auto& c = *static_cast<Caller*>(self);
        const auto a = reinterpret_cast<GameFn>(c.game->at(SITE_A - 4));
        const auto b = reinterpret_cast<GameFn>(c.game->at(SITE_B - 4));
        while (!c.stop.load(std::memory_order_relaxed)) {
            for (GameFn fn : {a, b}) {
                const int r = fn();
                if (r != 7 && r != 107) c.odd.fetch_add(1, std::memory_order_relaxed);
                c.calls.fetch_add(1, std::memory_order_relaxed);
            }
        }
        return 0;
    }
};

// `patching-redirect`: both sites reach the DLL's replacement through one
// jump stub in the first padding gap, the replacement still reaches the stock
// function, and a thread calling through the sites meanwhile sees only whole
// instructions.
void patching_redirect(Expect& expect, const std::vector<std::string>&) {
    Probe probe{};
    if (!load_probe(expect, probe)) return;
    const GameImage game = GameImage::current();
    const std::uintptr_t base = game.base();

    std::uint8_t padding[0x200];
    std::memset(padding, 0xCC, sizeof padding);
    game.place_bytes(CODE, padding);
    place_caller(game, SITE_A, STOCK);
    place_caller(game, SITE_B, STOCK);
    game.place_function(STOCK, stock_answer);
    const std::uint32_t pdata[] = {SITE_A - 4, SITE_A + 10, 0, SITE_B - 4, SITE_B + 10, 0, STOCK, STOCK + 14, 0};
    game.place(PDATA, pdata);

    const auto replacement = reinterpret_cast<std::uintptr_t>(probe.replacement);
    const std::int64_t distance = static_cast<std::int64_t>(replacement - (base + SITE_A + 5));
    expect.that(distance > INT32_MAX || distance < INT32_MIN,
                "the runtime's replacement " + hex(replacement) + " lies beyond a call's reach of the game");

    Caller caller;
    caller.game = &game;
    HANDLE thread = CreateThread(nullptr, 0, &Caller::run, &caller, 0, nullptr);
    if (!expect.that(thread != nullptr, "a game thread calls through the sites")) return;
    while (caller.calls.load() < 1000) Sleep(0);

    const ExceptionDirectory own = game.swap_exception_directory({PDATA, sizeof pdata});
    const bool a = probe.hook_call_site(base, SITE_A, STOCK) != 0;
    const bool b = probe.hook_call_site(base, SITE_B, STOCK) != 0;
    game.swap_exception_directory(own);
    const std::uint64_t at_hook = caller.calls.load();
    while (caller.calls.load() < at_hook + 1000) Sleep(0);
    caller.stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);

    expect.that(a, "site A (one word) is redirected");
    expect.that(b, "site B (across two words) is redirected");
    const std::uintptr_t stub = base + FIRST_GAP;
    expect.that(call_target(game, SITE_A) == stub && call_target(game, SITE_B) == stub,
                "both sites call the stub at " + hex(stub) + ": got " + hex(call_target(game, SITE_A)) + " and " +
                    hex(call_target(game, SITE_B)));
    const auto expected_stub = jump_stub(replacement);
    expect.that(std::memcmp(game.at(FIRST_GAP), expected_stub.data(), expected_stub.size()) == 0,
                "the stub jumps to the replacement");
    const int via_a = reinterpret_cast<GameFn>(game.at(SITE_A - 4))();
    const int via_b = reinterpret_cast<GameFn>(game.at(SITE_B - 4))();
    expect.that(via_a == 107 && via_b == 107,
                "the calls reach the replacement, which calls the stock function: got " + std::to_string(via_a) +
                    " and " + std::to_string(via_b));
    expect.that(caller.odd.load() == 0, "the calling thread never saw a torn call (" +
                                            std::to_string(caller.odd.load()) + " odd results of " +
                                            std::to_string(caller.calls.load()) + ")");

    // The runtime has settled in the game folder (the executable's), so its
    // lines are in the file there, past the in-memory early copy.
    char exe[MAX_PATH];
    std::string folder(exe, GetModuleFileNameA(nullptr, exe, MAX_PATH));
    folder.resize(folder.find_last_of("\\/") + 1);
    std::ifstream file(folder + "marlinox.log", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string line = "hook: " + hex(replacement) + " is out of a call's reach; through a jump at " +
                             hex(stub) + " in the game's code\n";
    const std::size_t first = text.find(line);
    expect.that(first != std::string::npos && text.find(line, first + 1) == std::string::npos,
                "marlinox.log has one stub line: " + line + "log:\n" + text);
    expect.note(std::to_string(caller.calls.load()) + " calls through the sites before, while and after they were redirected to " +
                hex(replacement));
}

struct Writer {
    std::uint64_t* words;
    WriterFn write;
    HANDLE go;
    HANDLE done;

    static DWORD WINAPI run(void* self) {
        auto& w = *static_cast<Writer*>(self);
        for (std::uint64_t round = 1; round <= 2; ++round) {
            WaitForSingleObject(w.go, INFINITE);
            w.write(&w.words[0], round);
            w.write(&w.words[1], round * 10);
            SetEvent(w.done);
        }
        return 0;
    }
};

// `write-watch`: armed on two words, the watch records a game thread's write
// to each, by the code address after the write and the word's slot; disarmed,
// it records no more. Prints "skipped:" when Wine sets no debug registers.
void write_watch(Expect& expect, const std::vector<std::string>&) {
    Probe probe{};
    if (!load_probe(expect, probe)) return;
    const GameImage game = GameImage::current();
    const std::uint8_t writer_code[] = {0x48, 0x89, 0x11, 0xC3};
    game.place_bytes(WRITER, writer_code);
    auto* words = reinterpret_cast<std::uint64_t*>(game.at(WORDS));

    Writer writer{words, reinterpret_cast<WriterFn>(game.at(WRITER)), CreateEventW(nullptr, FALSE, FALSE, nullptr),
                  CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    DWORD writer_id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &Writer::run, &writer, 0, &writer_id);
    if (!expect.that(thread != nullptr, "a game thread waits to write")) return;

    const auto first = reinterpret_cast<std::uint64_t>(&words[0]);
    const auto second = reinterpret_cast<std::uint64_t>(&words[1]);
    const std::uint32_t armed = probe.set_write_watch(game.base(), 1, first, second);
    CONTEXT ctx{};
    ctx.ContextFlags = CONTEXT_DEBUG_REGISTERS;
    SuspendThread(thread);
    const bool read_back = GetThreadContext(thread, &ctx) != 0 && ctx.Dr0 == first && ctx.Dr1 == second;
    ResumeThread(thread);

    SetEvent(writer.go);
    WaitForSingleObject(writer.done, 5000);
    const std::uint32_t disarmed = probe.set_write_watch(game.base(), 0, 0, 0);
    std::uint64_t entries[64];
    const std::uint32_t hits = probe.watch_hits(entries);
    SetEvent(writer.go);  // a second round, unwatched
    WaitForSingleObject(writer.done, 5000);
    const std::uint32_t hits_after = probe.watch_hits(entries);
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);

    expect.note("armed in " + std::to_string(armed) + " threads, disarmed in " + std::to_string(disarmed) +
                "; the writer's debug registers read back " + (read_back ? "as set" : "otherwise") + "; " +
                std::to_string(hits) + " hits");
    if (armed == 0 || !read_back || hits == 0) {
        expect.note(std::string("skipped: Wine ") +
                    (armed == 0 || !read_back ? "does not set debug registers through thread contexts"
                                              : "takes the debug registers but their breakpoints never fire"));
        return;
    }
    expect.that(words[0] == 2 && words[1] == 20, "the writes went through");
    expect.that(disarmed == armed, "disarming reaches the same threads");
    // The instruction after the write, exact; bit 63 of an entry carries the word's slot.
    const std::uint64_t after_write = game.base() + WRITER + 3;
    const std::uint64_t second_slot = std::uint64_t{1} << 63;
    expect.that(hits == 2 && hits_after == 2, "two hits, none after disarming: got " + std::to_string(hits) +
                                                  " and " + std::to_string(hits_after));
    expect.that(entries[0] == after_write && entries[1] == (after_write | second_slot),
                "the hits name the code after the write and the word: got " + hex(entries[0]) + " and " +
                    hex(entries[1]) + ", expected " + hex(after_write) + " and " + hex(after_write | second_slot));
}

// Game threads that write the two words through the game's code, one write
// each per millisecond, until told to stop.
struct BusyWriters {
    static constexpr int COUNT = 4;
    std::uint64_t* words;
    WriterFn write;
    std::atomic<bool> stop{false};
    std::atomic<std::uint32_t> writes[COUNT] = {};
    HANDLE threads[COUNT] = {};
    struct Start {
        BusyWriters* writers;
        int index;
    } starts[COUNT] = {};

    static DWORD WINAPI run(void* start) {
        auto& [w, index] = *static_cast<Start*>(start);
        for (std::uint64_t n = 1; !w->stop.load(); ++n) {
            w->write(&w->words[n & 1], n);
            w->writes[index].fetch_add(1);
            Sleep(1);
        }
        return 0;
    }
    bool start() {
        for (int i = 0; i < COUNT; ++i) {
            starts[i] = {this, i};
            if ((threads[i] = CreateThread(nullptr, 0, &run, &starts[i], 0, nullptr)) == nullptr) return false;
        }
        return true;
    }
    void finish() {
        stop.store(true);
        for (HANDLE t : threads)
            if (t != nullptr) {
                WaitForSingleObject(t, 5000);
                CloseHandle(t);
            }
    }
    // The first writer that has not made `count` more writes within 5 s, or -1.
    int stalled(std::uint32_t count) {
        std::uint32_t until[COUNT];
        for (int i = 0; i < COUNT; ++i) until[i] = writes[i].load() + count;
        for (int waited = 0;; waited += 1) {
            int behind = -1;
            for (int i = 0; i < COUNT && behind < 0; ++i)
                if (writes[i].load() < until[i]) behind = i;
            if (behind < 0 || waited >= 5000) return behind;
            Sleep(1);
        }
    }
    std::uint32_t total() const {
        std::uint32_t sum = 0;
        for (const auto& w : writes) sum += w.load();
        return sum;
    }
};

// Ends the game when a call of the watch has not returned for its limit, with
// the call named, so that a wait that never ends fails as itself.
struct WatchCallLimit {
    static constexpr DWORD LIMIT_MS = 20000;
    std::atomic<int> round{0};
    std::atomic<int> call{0};  // 1 arming, 2 disarming, 0 none
    std::atomic<DWORD> since{0};
    std::atomic<bool> done{false};

    static DWORD WINAPI run(void* self) {
        auto& l = *static_cast<WatchCallLimit*>(self);
        while (!l.done.load()) {
            Sleep(100);
            if (l.call.load() != 0 && GetTickCount() - l.since.load() > LIMIT_MS) {
                std::printf("standin-game: write-watch-busy: expectation failed: %s in round %d has not "
                            "returned for %lu ms while game threads write the watched words\n",
                            l.call.load() == 1 ? "arming" : "disarming", l.round.load(), LIMIT_MS);
                std::fflush(stdout);
                TerminateProcess(GetCurrentProcess(), 1);
            }
        }
        return 0;
    }
    void enter(int which) {
        since.store(GetTickCount());
        call.store(which);
    }
};

// `write-watch-busy`: the watch is armed and disarmed round after round while
// four game threads keep writing the watched words, so that calls meet
// threads in the middle of a hit. Every call returns and every writer goes on
// writing; a round armed once the writers have written since the last
// disarm reaches all of them; every hit names the writing code; once
// disarmed no more writes are recorded. Every fifth round arms again at once,
// while the writers may still carry the watch. Prints "skipped:" when Wine
// sets no debug registers.
void write_watch_busy(Expect& expect, const std::vector<std::string>&) {
    constexpr int ROUNDS = 100;
    Probe probe{};
    if (!load_probe(expect, probe)) return;
    const GameImage game = GameImage::current();
    const std::uint8_t writer_code[] = {0x48, 0x89, 0x11, 0xC3};
    game.place_bytes(WRITER, writer_code);
    const std::uint64_t after_write = game.base() + WRITER + 3;
    auto* words = reinterpret_cast<std::uint64_t*>(game.at(WORDS));
    const auto first = reinterpret_cast<std::uint64_t>(&words[0]);
    const auto second = reinterpret_cast<std::uint64_t>(&words[1]);

    BusyWriters writers;
    writers.words = words;
    writers.write = reinterpret_cast<WriterFn>(game.at(WRITER));
    WatchCallLimit limit;
    HANDLE limit_thread = CreateThread(nullptr, 0, &WatchCallLimit::run, &limit, 0, nullptr);
    if (!expect.that(limit_thread != nullptr && writers.start(), "four game threads write the words")) {
        writers.finish();
        return;
    }

    std::uint32_t hits = 0, misnamed = 0, fewest_threads = ~0u;
    int stalled = -1, stalled_round = 0;
    for (int round = 1; round <= ROUNDS && stalled < 0; ++round) {
        limit.round.store(round);
        limit.enter(1);
        const std::uint32_t armed = probe.set_write_watch(game.base(), 1, first, second);
        limit.call.store(0);
        writers.stalled(1);
        limit.enter(2);
        (void)probe.set_write_watch(game.base(), 0, 0, 0);
        limit.call.store(0);
        std::uint64_t entries[64];
        const std::uint32_t count = probe.watch_hits(entries);
        hits += count;
        for (std::uint32_t i = 0; i < count && i < 64; ++i)
            if ((entries[i] & ~(std::uint64_t{1} << 63)) != after_write) ++misnamed;
        if (round % 5 != 1 && armed < fewest_threads) fewest_threads = armed;
        // Two writes each: the first takes the watch off the writer.
        if (round % 5 != 0 && (stalled = writers.stalled(2)) >= 0) stalled_round = round;
    }
    std::uint64_t entries[64];
    const std::uint32_t disarmed_count = probe.watch_hits(entries);
    if (stalled < 0 && (stalled = writers.stalled(50)) >= 0) stalled_round = ROUNDS;
    const std::uint32_t later_count = probe.watch_hits(entries);
    const std::uint32_t writes = writers.total();
    if (stalled >= 0) {
        expect.that(false, "writer " + std::to_string(stalled) + " stopped writing in round " +
                               std::to_string(stalled_round) + " (" + std::to_string(writes) + " writes)");
        std::fflush(stdout);
        TerminateProcess(GetCurrentProcess(), 1);  // the stopped thread would hold up the exit
    }
    writers.finish();
    limit.done.store(true);
    WaitForSingleObject(limit_thread, 5000);
    CloseHandle(limit_thread);

    expect.note(std::to_string(ROUNDS) + " rounds, at least " + std::to_string(fewest_threads) +
                " threads in a round armed after the writers wrote; " + std::to_string(hits) + " hits, " +
                std::to_string(writes) + " writes");
    if (fewest_threads == 0 || hits == 0) {
        expect.note("skipped: Wine does not fire the debug registers' breakpoints");
        return;
    }
    expect.that(fewest_threads >= BusyWriters::COUNT, "a round armed after the writers wrote reaches every writer");
    expect.that(misnamed == 0, "every hit names the code after the write: " + std::to_string(misnamed) + " do not");
    expect.that(later_count == disarmed_count, "no write is recorded once disarmed: " +
                                                   std::to_string(later_count - disarmed_count) + " were");
}

const ScenarioRegistration REGISTER_REDIRECT{{"patching-redirect", "", patching_redirect}};
const ScenarioRegistration REGISTER_WATCH_BUSY{{"write-watch-busy", "", write_watch_busy}};
const ScenarioRegistration REGISTER_WATCH{{"write-watch", "", write_watch}};

}  // namespace
}  // namespace mx::standin
