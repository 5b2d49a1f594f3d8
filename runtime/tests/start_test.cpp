/*
 * Runs the runtime's start against a fake game image, a fake loader and fake Windows functions,
 * then judges it by the log, the published image and what it asked of Windows. Functions reach the
 * start by two ways, the import table written into the image and the exports of a fake
 * kernelbase.dll, and both must be in place before it is called. The start leaves global state
 * behind, such as the allocator hooks, image base, log and key cap state, which the fixture resets
 * between tests. A second group calls just the entry check, which decides from the image headers
 * and the loaded modules whether the runtime may start.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "host/process/file_writer.h"
#include "host/process/game_folder.h"
#include "host/game/game_image.h"
#include "host/process/log.h"
#include "host/tests/fake_modules.h"
#include "host/tests/fake_win.h"
#include "host/win/win_fns.h"
#include "host/game/write_watch.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"
#include "runtime/start.h"
#include "standin/host/fake_image.h"

namespace mx {
namespace {

using standin::FakeImage;
using standin::PeHeaderSpec;
using testing::FakeLoader;
using testing::FakePe;
using testing::FakeWindows;

// What the fake GetModuleFileNameW answers, by module (null: the process).
std::map<void*, std::u16string> g_module_paths;

// Copies up to size units and adds the terminator only if there is room. An eight-unit path in a
// five-unit buffer gives five units, no terminator and a return of 5; a path exactly as long as
// the buffer also returns the full size, so a caller cannot tell it from a cut one. An unknown
// module returns 0, as a failure does.
win::Dword MX_WINAPI fake_module_file_name(win::Handle module, char16_t* buffer, win::Dword size) {
    auto it = g_module_paths.find(module);
    if (it == g_module_paths.end()) return 0;
    win::Dword n = 0;
    for (; n < size && n < it->second.size(); ++n) buffer[n] = it->second[n];
    if (n < size) buffer[n] = 0;
    return n;  // a path that fills the buffer comes back cut, as Windows does
}
// Stands in for functions whose result need only be non-zero. It writes to no output parameter, so
// it suits calls whose outputs do not matter to these tests.
std::uint64_t MX_WINAPI fake_nothing() { return 1; }
std::uint64_t MX_WINAPI fake_failure() { return 0; }
int g_handler_registrations = 0;
// Counts a registration only if it asks for the front of the chain and passes the runtime's own
// handler, so a wrong argument leaves the count at 0. The non-null return means success.
void* MX_WINAPI fake_add_vectored_handler(std::uint32_t first, win::VectoredHandler handler) {
    if (first == 1 && handler == &runtime_exception_handler) ++g_handler_registrations;
    return reinterpret_cast<void*>(0x1234);
}
void* MX_WINAPI fake_heap_realloc(win::Handle, win::Dword, void* p, std::size_t size) { return std::realloc(p, size); }
// Threads the start asked for: under the loader lock it must ask for none.
int g_threads_created = 0;
// Records the request and returns a non-null handle, but never runs the procedure. A start that
// did create a thread would carry on normally and be caught by the count.
win::Handle MX_WINAPI fake_create_thread(void*, std::size_t, win::ThreadProc, void*, win::Dword, win::Dword*) {
    ++g_threads_created;
    return reinterpret_cast<win::Handle>(0x7EAD);
}
void MX_WINAPI fake_sleep(win::Dword) {}

// The start points base/'s containers at the process heap; tests give them
// the C library's back afterwards.
void restore_c_allocator() {
    // Without this, later tests would allocate through hooks that lead to this test's fake heap
    // functions.
    set_alloc_hooks({[](std::size_t n) { return std::malloc(n); },
                     [](void* p, std::size_t, std::size_t n) { return std::realloc(p, n); },
                     [](void* p) { std::free(p); }});
    set_panic_handler(nullptr);
}

// The import table of the game at its directory RVA: one module whose
// functions are bound to the given addresses.
void place_imports(FakeImage& game, const std::vector<std::pair<std::string, const void*>>& functions) {
    // Fields of an import descriptor: the lookup table at +0, the module name at +12 and the
    // address table at +16, all as RVAs. No closing entries are written, so the zeros that end the
    // tables have to come from the image's own memory.
    const std::uint32_t dir = standin::GAME_IMPORT_DIR_RVA;
    std::uint32_t lookup = 0x6793000, iat = 0x6794000, names = 0x6795000;
    game.place<std::uint32_t>(dir + 0, lookup);
    game.place<std::uint32_t>(dir + 12, names);
    game.place<std::uint32_t>(dir + 16, iat);
    // Nine bytes are the eight characters of the name and its terminator; the function names start
    // 16 bytes on, clear of it.
    game.place_bytes(names, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>("game.dll"), 9));
    std::uint32_t text = names + 16;
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const std::string& name = functions[i].first;
        game.place<std::uint64_t>(lookup + 8 * i, text);
        // An import name is preceded by a two-byte hint, which is left unset. The lookup entry
        // points at the hint, and the text goes two bytes later.
        game.place_bytes(text + 2, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(name.c_str()),
                                                                 name.size() + 1));
        // Moves past hint, name and terminator: GetModuleFileNameW has 18 characters, so the
        // second entry starts 21 bytes after the first, at 0x6795025.
        text += 2 + name.size() + 1;
        // The same index in both tables joins a name to its address, so the two must be filled in
        // step.
        game.place<std::uint64_t>(iat + 8 * i, reinterpret_cast<std::uint64_t>(functions[i].second));
    }
}

// The start ends with the key caps' set-up; a bare image has none of their
// sites, so its lines are these.
std::vector<std::string> with_keycap_lines(std::vector<std::string> lines) {
    // Appends the lines in the order they are logged, because the tests compare whole vectors.
    // Adjacent literals without a comma are one line; a comma put between them would add an entry
    // and break each comparison.
    for (const char* line :
         {"library: no input_icons_marlinox.gfx; the game's is used",
          "hook: site 0x141a300b0 is not the stock call to 0x141a30100; left alone",
          "hook: site 0x141be3fc7 is not the stock call to 0x142a52d80; left alone",
          "hook: site 0x141be3e06 is not the stock call to 0x145b6c900; left alone",
          "hook: icon source slot holds 0x0, not the stock function; left alone",
          "hook: site 0x1458c95a6 is not the stock call to 0x140591980; left alone",
          "hook: site 0x141b4e61f is not the stock call to 0x141b4e7c0; left alone",
          "hook: site 0x142272103 is not the stock call to 0x1422d97d0; left alone",
          "hook: site 0x1436e9084 is not the stock call to 0x1422720e0; left alone",
          "hooks: lock tool gauges NOT redirected, snap gun's mouse picture NOT redirected",
          "hook: gauge icons: site 0x145727186 is not the stock call to 0x145727260",
          "hooks: UI file lookup NOT redirected, prompt icons NOT redirected, token resolver NOT redirected, icon "
          "source NOT redirected, hint update NOT redirected, button icons NOT redirected, gauge icons NOT redirected"})
        lines.push_back(line);
    return lines;
}

struct StartSequence : ::testing::Test {
    std::optional<FakeImage> game = FakeImage::map();
    FakeWindows win;
    FakeLoader loader;
    FakePe kernelbase;

    // Everything the start reads is prepared here except the import table, which each test writes
    // for itself to choose what is missing. The exports are added before finish, and the module is
    // given to the loader after it.
    void SetUp() override {
        ASSERT_TRUE(game.has_value());
        game->place_pe_headers();
        GAME_IMAGE.store(0);
        reset_log_for_test();
        g_module_paths.clear();
        // Keyed by the image base, the handle under which the game asks for its own path. The null
        // entry, for the process, is left out unless a test needs the fallback.
        g_module_paths[reinterpret_cast<void*>(game->base())] = u"C:\\Games\\game\\game.exe";
        for (const char* name : {"VirtualProtect", "FlushInstructionCache", "GetFileSizeEx"})
            kernelbase.add_export_fn(name, &fake_nothing);
        kernelbase.add_export_fn("VirtualQuery", &fake_failure);
        kernelbase.add_export_fn("HeapReAlloc", &fake_heap_realloc);
        // Every candidate folder holds the markers.
        kernelbase.add_export_fn("GetFileAttributesExW", &fake_nothing);
        kernelbase.add_export_fn("GetProcessHeap", &FakeWindows::get_process_heap);
        kernelbase.add_export_fn("HeapAlloc", &FakeWindows::heap_alloc);
        kernelbase.add_export_fn("HeapFree", &FakeWindows::heap_free);
        kernelbase.add_export_fn("CreateFileW", &FakeWindows::create_file);
        kernelbase.add_export_fn("WriteFile", &FakeWindows::write_file);
        kernelbase.add_export_fn("CloseHandle", &FakeWindows::close_handle);
        kernelbase.add_export_fn("AddVectoredExceptionHandler", &fake_add_vectored_handler);
        kernelbase.add_export_fn("CreateThread", &fake_create_thread);
        kernelbase.add_export_fn("Sleep", &fake_sleep);
        kernelbase.finish();
        g_threads_created = 0;
        reset_write_watch_for_test();
        ADD_VECTORED_HANDLER_CELL.address.store(0);
        g_handler_registrations = 0;
        loader.add_module(u"kernelbase.dll", kernelbase.base());
    }
    void TearDown() override {
        {
            // The state is withdrawn under its lock, and the inner block releases the lock before
            // the other resets run.
            SpinGuard guard(keycaps::keycap_state_lock);
            keycaps::unpublish_keycap_state_for_test();
        }
        keycaps::keycap_next_check_ms = 0;
        keycaps::reset_keycap_reload_for_test();
        restore_c_allocator();
        reset_game_folder_for_test();
        GAME_IMAGE.store(0);
        set_import_directory_override(0, 0);
        reset_log_for_test();
        reset_write_watch_for_test();
        ADD_VECTORED_HANDLER_CELL.address.store(0);
    }

    // Imports the functions that the fake kernelbase does not export. ReadFile is in neither
    // place, so a test that passes nothing leaves just that one unbound.
    void import_misc_and(std::vector<std::pair<std::string, const void*>> more) {
        std::vector<std::pair<std::string, const void*>> fns = {
            {"GetModuleFileNameW", reinterpret_cast<const void*>(&fake_module_file_name)},
            {"GetTickCount64", reinterpret_cast<const void*>(&FakeWindows::get_tick_count64)},
            {"QueryPerformanceCounter", reinterpret_cast<const void*>(&fake_nothing)},
            {"QueryPerformanceFrequency", reinterpret_cast<const void*>(&fake_nothing)},
            {"GetCurrentThreadId", reinterpret_cast<const void*>(&fake_nothing)},
            {"GetCurrentProcess", reinterpret_cast<const void*>(&fake_nothing)},
            {"VirtualAlloc", reinterpret_cast<const void*>(&fake_nothing)},
            {"OutputDebugStringA", reinterpret_cast<const void*>(&FakeWindows::output_debug_string)},
        };
        fns.insert(fns.end(), more.begin(), more.end());
        place_imports(*game, fns);
    }

    void start() {
        // One 64-bit value carries the directory: its size in the upper half, its RVA in the
        // lower. It must be set before the call, as the start looks up its imports through it.
        MARLINOX_IMPORT_DIR = (std::uint64_t{standin::GAME_IMPORT_DIR_SIZE} << 32) | standin::GAME_IMPORT_DIR_RVA;
        marlinox_start(game->base());
    }

    // The log's lines without their time prefix.
    std::vector<std::string> lines() const {
        // Takes the most final copy there is: the early lines in memory, then the file beside the
        // executable, then the bare-named file, each replacing the one before.
        std::string text = std::string(log_early_copy().data(), log_early_copy().size());
        if (win.files.count(u"C:\\Games\\game\\marlinox.log")) text = win.files.at(u"C:\\Games\\game\\marlinox.log");
        if (win.files.count(u"marlinox.log")) text = win.files.at(u"marlinox.log");
        std::vector<std::string> out;
        // Drops 11 characters of prefix from each line, so a line has to be at least that long.
        // Text after the last newline is not returned.
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at + 11, end - at - 11));
        return out;
    }
    // The image is mapped at an address that can differ between runs, so the expected line is
    // built from the real base. It takes at most 59 characters, within the 80 of the buffer.
    std::string banner() const {
        char text[80];
        std::snprintf(text, sizeof text, "marlinox-runtime 0.5.2 started, image at %#lx",
                      static_cast<unsigned long>(game->base()));
        return text;
    }
};

// The folder line names candidate 0 because the fake attribute query says yes to each path, so the
// first folder tried is accepted.
TEST_F(StartSequence, all_functions_bound_gives_the_banner_and_the_count_beside_the_executable) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    start();
    EXPECT_EQ(GAME_IMAGE.load(), game->base());
    EXPECT_EQ(lines(), with_keycap_lines({banner(), "windows: all 21 functions found",
                                          "game folder: candidate 0 has marlinox.ini"}));
}

// The start runs on the loader thread with the loader lock held: it loads
// no library and starts no thread (the file threads start with the
// controls), though it can.
TEST_F(StartSequence, a_running_start_creates_no_thread) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    start();
    // Checked first, since a start that gave up early would also have created no thread and the
    // test would pass for nothing. Only the number of lines matters, so the three of its own may
    // be empty.
    ASSERT_EQ(lines().size(), with_keycap_lines({"", "", ""}).size()) << "the start ran to its end";
    EXPECT_EQ(g_threads_created, 0);
    EXPECT_FALSE(file_writer_running());
    EXPECT_FALSE(file_reader_running());
}

TEST_F(StartSequence, only_read_file_unbound_keeps_the_runtime_off_after_saying_so) {
    import_misc_and({});
    start();
    // The comparison is exact: no folder or key cap line may follow, which shows that the start
    // stopped there.
    EXPECT_EQ(lines(), (std::vector<std::string>{banner(), "windows: ReadFile not found",
                                                 "windows functions missing; the runtime stays off"}));
}

TEST_F(StartSequence, a_running_start_registers_the_exception_handler_first_in_the_chain) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    start();
    EXPECT_TRUE(exception_handler_installed());
    EXPECT_EQ(g_handler_registrations, 1);
}

TEST_F(StartSequence, a_start_that_stays_off_registers_no_handler) {
    import_misc_and({});  // ReadFile missing
    start();
    EXPECT_FALSE(exception_handler_installed());
    EXPECT_EQ(g_handler_registrations, 0);
}

TEST_F(StartSequence, a_second_start_writes_nothing_and_keeps_the_first_image) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    start();
    std::size_t before = lines().size();
    // A different base is passed on purpose; with the same one, a second start that overwrote the
    // image would go unnoticed.
    marlinox_start(game->base() + 0x1000);
    EXPECT_EQ(lines().size(), before);
    EXPECT_EQ(GAME_IMAGE.load(), game->base());
}

// The path is 3 + 517 = 520 units and counts as cut, so its folder cannot be relied on and the
// null module's path is used. Finding a single file, in D:\proc, shows that the log was not first
// opened elsewhere.
TEST_F(StartSequence, a_520_unit_module_path_counts_as_cut_and_falls_back_to_the_process_path) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    g_module_paths[reinterpret_cast<void*>(game->base())] = u"C:\\" + std::u16string(517, u'x');
    g_module_paths[nullptr] = u"D:\\proc\\game.exe";
    start();
    EXPECT_EQ(win.files.count(u"D:\\proc\\marlinox.log"), 1u);
    EXPECT_EQ(win.files.size(), 1u);
}

// With no paths registered the query returns 0 for the game and for the process. The banner is
// logged before a file is open, so finding it in the file shows that the early lines are carried
// over.
TEST_F(StartSequence, without_any_folder_the_log_opens_under_its_bare_name_with_the_early_lines) {
    import_misc_and({{"ReadFile", reinterpret_cast<const void*>(&fake_nothing)}});
    g_module_paths.clear();
    start();
    ASSERT_EQ(win.files.size(), 1u);
    EXPECT_EQ(win.files.begin()->first, u"marlinox.log");
    EXPECT_EQ(lines(), with_keycap_lines({banner(), "windows: all 21 functions found",
                                          "game folder: none of 0 candidates holds marlinox.ini or its icons"}));
}

struct BuildCheck : ::testing::Test {
    std::optional<FakeImage> game = FakeImage::map();
};

TEST_F(BuildCheck, the_supported_header_and_no_marker_start_the_runtime) {
    ASSERT_TRUE(game.has_value());
    struct Case {
        const char* what;
        PeHeaderSpec spec;
        bool starts;
    };
    // The search for the marker covers 96 sections. Here it sits behind 96 others and is not seen,
    // so the runtime starts; below it is the 96th and stops it. The second name, .mlnoxAB, fills
    // all eight bytes of the name field without a terminator and still counts, so the first six
    // characters decide, while .mlnix differs within them.
    std::vector<std::string> with_marker_97(96, ".text");
    with_marker_97.push_back(".mlnox");
    std::vector<std::string> with_marker_96(95, ".text");
    with_marker_96.push_back(".mlnoxAB");
    Case cases[] = {
        {"supported", PeHeaderSpec{}, true},
        {"other stamp", PeHeaderSpec{.time_date_stamp = 0x6AF783D5}, false},
        {"other size", PeHeaderSpec{.size_of_image = 0x0B06E000}, false},
        {"marker as the 96th section", PeHeaderSpec{.section_names = with_marker_96}, false},
        {"marker as the 97th section", PeHeaderSpec{.section_names = with_marker_97}, true},
        {"a name like the marker", PeHeaderSpec{.section_names = {".text", ".mlnix"}}, true},
    };
    for (const Case& c : cases) {
        // The headers are rewritten in the same image for each case. The last case is one that
        // starts, so the changed signature below is the sole reason for the refusal there.
        game->place_pe_headers(c.spec);
        EXPECT_EQ(entry_should_start(game->base(), nullptr), c.starts) << c.what;
    }
    // Stored little-endian, 0x4D5A puts 5A before 4D in memory, the reverse of the "MZ" that opens
    // a valid image.
    game->place<std::uint16_t>(0, 0x4D5A);  // "ZM"
    EXPECT_FALSE(entry_should_start(game->base(), nullptr));
}

FakePe* g_vcruntime = nullptr;
// Knows one module name, and only while g_vcruntime is set; a null name or any other gets null,
// meaning not loaded.
void* MX_WINAPI fake_get_module_handle(const char16_t* name) {
    if (name != nullptr && std::u16string_view(name) == u"vcruntime140_1.dll" && g_vcruntime != nullptr)
        return reinterpret_cast<void*>(g_vcruntime->base());
    return nullptr;
}

TEST_F(BuildCheck, native_host_with_the_runtime_in_vcruntimes_place_starts_nothing) {
    ASSERT_TRUE(game.has_value());
    game->place_pe_headers();
    std::vector<unsigned char> peb(0x40, 0);  // no loader data: the native host
    // The pointer refers to the local vector, so it has to be taken back before the test returns.
    set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb.data()));
    FakePe plain, runtime_copy;
    plain.add_export("something_else", 0x10);
    plain.finish();
    runtime_copy.add_export("marlinox_dll_main", 0x10);
    runtime_copy.finish();

    // Three situations in turn: the module is not loaded, it is loaded with an unrelated export,
    // and it exports marlinox_dll_main. Only the last one keeps the entry from starting, so the
    // export decides and not the module's name.
    g_vcruntime = nullptr;
    EXPECT_TRUE(entry_should_start(game->base(), &fake_get_module_handle));
    g_vcruntime = &plain;
    EXPECT_TRUE(entry_should_start(game->base(), &fake_get_module_handle));
    g_vcruntime = &runtime_copy;
    EXPECT_FALSE(entry_should_start(game->base(), &fake_get_module_handle));
    set_process_peb_for_test(0);
    g_vcruntime = nullptr;
}

}  // namespace
}  // namespace mx
