// Scenarios of the runtime's guarded reads, run with the patching probe (the
// runtime's code plus a few exports) in the FidelityFX loader's place: the
// game's own exception handlers, in front of the runtime's and behind it, and
// the write watch go on working while guarded reads fault on other threads.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "standin/game/dll_export.h"
#include "standin/game/game_image.h"
#include "standin/game/scenario.h"

namespace mx::standin {
namespace {

constexpr const wchar_t* LOADER = L"amd_fidelityfx_loader_xbox.dll";

// The game's code for this scenario, in the room: a load that the game itself
// expects to fault at times, its recovery (the game's own __try), and a writer.
constexpr std::uint32_t CODE = 0x300000;
constexpr std::uint32_t GAME_LOAD = CODE;            // mov rax, [rcx]; ret
constexpr std::uint32_t GAME_RECOVER = CODE + 0x10;  // mov rax, -1; ret
constexpr std::uint32_t WRITER = CODE + 0x20;        // mov [rcx], rdx; ret
constexpr std::uint32_t WATCHED = CODE + 0x100;

constexpr int ROUNDS = 20000;
constexpr int READERS = 3;
constexpr int WRITES = 100;

using LoadFn = std::uint64_t (*)(const void* from);
using WriterFn = void (*)(std::uint64_t* to, std::uint64_t value);

struct Probe {
    int (*read)(std::uint64_t address, void* buffer, std::size_t length);
    int (*installed)();
    std::uint32_t (*set_write_watch)(std::uintptr_t image, int arm, std::uint64_t first, std::uint64_t second);
    std::uint32_t (*watch_hits)(std::uint64_t* entries);
};

std::atomic<std::uintptr_t> g_base{0};
std::atomic<long> g_front_seen{0};
std::atomic<long> g_recovered{0};

// In front of the runtime's handler: sees every access violation, takes none.
LONG CALLBACK game_front_handler(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode == EXCEPTION_ACCESS_VIOLATION) g_front_seen.fetch_add(1);
    return EXCEPTION_CONTINUE_SEARCH;
}

// Behind it: the game's recovery from a fault in its own load.
LONG CALLBACK game_recovery_handler(EXCEPTION_POINTERS* pointers) {
    const std::uintptr_t base = g_base.load();
    if (pointers->ExceptionRecord->ExceptionCode != EXCEPTION_ACCESS_VIOLATION ||
        pointers->ContextRecord->Rip != base + GAME_LOAD)
        return EXCEPTION_CONTINUE_SEARCH;
    pointers->ContextRecord->Rip = base + GAME_RECOVER;
    g_recovered.fetch_add(1);
    return EXCEPTION_CONTINUE_EXECUTION;
}

// `guarded-reads-chain`: three threads make guarded reads of a page without
// access (each faults) and of a readable one while a game thread's own load
// faults on the same page and its handler behind the runtime's recovers it,
// and a watched word is written; the game's handler in front sees every
// fault, the runtime takes exactly its own, the watch records every write.
void guarded_reads_chain(Expect& expect, const std::vector<std::string>&) {
    HMODULE dll = GetModuleHandleW(LOADER);
    if (!expect.that(dll != nullptr, "amd_fidelityfx_loader_xbox.dll is loaded")) return;
    Probe probe{};
    if (!find(expect, dll, "mx_probe_read_game_memory", probe.read) ||
        !find(expect, dll, "mx_probe_exception_handler_installed", probe.installed) ||
        !find(expect, dll, "mx_probe_set_write_watch", probe.set_write_watch) ||
        !find(expect, dll, "mx_probe_watch_hits", probe.watch_hits))
        return;
    expect.that(probe.installed() == 1, "the runtime's start registered its exception handler");

    const GameImage game = GameImage::current();
    g_base.store(game.base());
    const std::uint8_t load[] = {0x48, 0x8B, 0x01, 0xC3};
    const std::uint8_t recover[] = {0x48, 0xC7, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF, 0xC3};
    const std::uint8_t writer_code[] = {0x48, 0x89, 0x11, 0xC3};
    game.place_bytes(GAME_LOAD, load);
    game.place_bytes(GAME_RECOVER, recover);
    game.place_bytes(WRITER, writer_code);
    const auto game_load = reinterpret_cast<LoadFn>(game.at(GAME_LOAD));
    const auto game_write = reinterpret_cast<WriterFn>(game.at(WRITER));
    auto* watched = reinterpret_cast<std::uint64_t*>(game.at(WATCHED));

    auto* pages = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 0x2000, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (!expect.that(pages != nullptr, "two pages")) return;
    for (int i = 0; i < 0x1000; ++i) pages[i] = static_cast<std::uint8_t>(i * 13 + 5);
    DWORD old = 0;
    VirtualProtect(pages + 0x1000, 0x1000, PAGE_NOACCESS, &old);
    const auto readable = reinterpret_cast<std::uint64_t>(pages);
    const auto closed = readable + 0x1000;

    void* front = AddVectoredExceptionHandler(1, &game_front_handler);
    void* behind = AddVectoredExceptionHandler(0, &game_recovery_handler);
    g_front_seen.store(0);
    g_recovered.store(0);

    // The writer exists before arming: the watch covers the threads there are.
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread writer([&] {
        WaitForSingleObject(go, INFINITE);
        for (int i = 1; i <= WRITES; ++i) {
            game_write(watched, i);
            Sleep(0);
        }
    });
    const std::uint32_t armed = probe.set_write_watch(game.base(), 1, reinterpret_cast<std::uint64_t>(watched), 0);

    std::atomic<long> wrong_reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < READERS; ++t) {
        readers.emplace_back([&] {
            std::uint8_t buffer[64];
            for (int i = 0; i < ROUNDS; ++i) {
                if (probe.read(closed + (i % 64) * 8, buffer, sizeof buffer) != 0) wrong_reads.fetch_add(1);
                if (probe.read(readable + 64, buffer, sizeof buffer) != 1 ||
                    std::memcmp(buffer, pages + 64, sizeof buffer) != 0)
                    wrong_reads.fetch_add(1);
            }
        });
    }
    std::uint64_t first_word = 0;
    std::memcpy(&first_word, pages, 8);
    long wrong_loads = 0;
    SetEvent(go);
    for (int i = 0; i < ROUNDS; ++i) {
        if (game_load(pages + 0x1000 + (i % 64) * 8) != ~std::uint64_t{0}) ++wrong_loads;
        if (game_load(pages) != first_word) ++wrong_loads;
    }
    for (std::thread& t : readers) t.join();
    writer.join();
    (void)probe.set_write_watch(game.base(), 0, 0, 0);
    std::uint64_t entries[64];
    const std::uint32_t hits = probe.watch_hits(entries);
    RemoveVectoredExceptionHandler(front);
    RemoveVectoredExceptionHandler(behind);
    CloseHandle(go);
    VirtualFree(pages, 0, MEM_RELEASE);

    expect.that(wrong_reads.load() == 0, "every guarded read of the closed page is false and of the open one true "
                                         "with its bytes: " + std::to_string(wrong_reads.load()) + " wrong");
    expect.that(wrong_loads == 0 && g_recovered.load() == ROUNDS,
                "the game's handler behind the runtime's recovered each of its own faults: " +
                    std::to_string(g_recovered.load()) + " of " + std::to_string(ROUNDS) + ", " +
                    std::to_string(wrong_loads) + " wrong loads");
    const long expected_seen = ROUNDS + static_cast<long>(READERS) * ROUNDS;
    expect.that(g_front_seen.load() == expected_seen,
                "the game's handler in front saw every fault, the game's and the guarded reads': " +
                    std::to_string(g_front_seen.load()) + " of " + std::to_string(expected_seen));
    expect.note(std::to_string(READERS * ROUNDS) + " faulting guarded reads beside " + std::to_string(ROUNDS) +
                " faults of the game's own; the watch armed in " + std::to_string(armed) + " threads, " +
                std::to_string(hits) + " hits");
    if (armed == 0) {
        expect.note("skipped: Wine does not set debug registers through thread contexts");
        return;
    }
    const std::uint64_t after_write = game.base() + WRITER + 3;
    expect.that(hits == WRITES, "the watch recorded every write: " + std::to_string(hits) + " of " +
                                    std::to_string(WRITES));
    bool all_at_writer = true;
    for (std::uint32_t i = 0; i < hits && i < 64; ++i) all_at_writer = all_at_writer && entries[i] == after_write;
    expect.that(all_at_writer, "each hit names the code after the write");
}

const ScenarioRegistration REGISTER_CHAIN{{"guarded-reads-chain", "", guarded_reads_chain}};

}  // namespace
}  // namespace mx::standin
