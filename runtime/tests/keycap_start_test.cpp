#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/game/shim_kit.h"
#include "host/process/file_writer.h"
#include "host/tests/fake_file_threads.h"
#include "runtime/keycaps/glyphs.h"
#include "runtime/keycaps/redirects.h"
#include "runtime/keycaps/tokens.h"
#include "runtime/tests/keycap_start_fixture.h"

namespace mx::keycaps {
namespace {

using testing::KeycapStartTest;
using testing::Threads;
using testing::mode_name;

// As a 64-bit constant it keeps the size sums below exact: 16 * MIB is 16777216, the figure the
// log line of the largest accepted library shows.
constexpr std::uint64_t MIB = 1024 * 1024;

// The # flag adds the 0x prefix and the digits are lower case, as in the hook lines this is
// compared with. The longest result is 2 + 16 characters and a NUL, so 24 bytes are enough.
std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(v));
    return text;
}

// ---- the library load ------------------------------------------------------------

struct LibraryLoad : KeycapStartTest {
    // With no content given the folder is left as it is, so a caller that wants the file absent
    // has to remove an earlier one first. The caps are made before the load, whose success line
    // counts 104 of them.
    KeycapState load(const std::optional<std::string>& file) {
        if (file) h.put_file("input_icons_marlinox.gfx", *file);
        KeycapState state;
        state.key_caps = make_key_caps();
        load_icon_library(state);
        return state;
    }
};

// The sizes sit on both sides of the limits. "GFX" plus 16 MiB - 2 zeros is one byte over and gets
// the same line as no file at all, while 16 MiB - 3 zeros make exactly 16777216 bytes and load. Of
// the symbol cases, one ends on the last byte of the file (4 + 4 + 16 = 24) and one lacks its
// final character (23), so a search that stops early or accepts a prefix fails.
TEST_F(LibraryLoad, file_checks_give_one_line_and_the_flags_from_the_symbols) {
    struct Case {
        const char* what;
        std::optional<std::string> file;
        std::string line;
        bool loaded;
        std::uint8_t pad, azerty;
    } cases[] = {
        {"missing", std::nullopt, "library: no input_icons_marlinox.gfx; the game's is used", false, 0, 0},
        {"16 MiB + 1", "GFX" + std::string(16 * MIB - 2, '\0'), "library: no input_icons_marlinox.gfx; the game's is used",
         false, 0, 0},
        {"two bytes", "GF", "library: input_icons_marlinox.gfx is not a movie; the game's is used", false, 0, 0},
        {"compressed Flash", "CWS\x0a" + std::string(20, 'x'),
         "library: input_icons_marlinox.gfx is not a movie; the game's is used", false, 0, 0},
        {"exactly 16 MiB", "GFX" + std::string(16 * MIB - 3, '\0'),
         "library: input_icons_marlinox.gfx loaded (16777216 bytes), 104 keycaps", true, 0, 0},
        {"compressed GFx", "CFX\x0a" + std::string(20, 'x'),
         "library: input_icons_marlinox.gfx loaded (24 bytes), 104 keycaps", true, 0, 0},
        {"ten bytes", "GFX\x2a" + std::string(6, '\0'),
         "library: input_icons_marlinox.gfx loaded (10 bytes), 104 keycaps", true, 0, 0},
        {"pad glyph symbol last", "GFX\x2a....Main_Button_4030",
         "library: input_icons_marlinox.gfx loaded (24 bytes), 104 keycaps", true, 1, 0},
        {"azerty symbol in Flash", "FWS\x0aMain_Button_5012....",
         "library: input_icons_marlinox.gfx loaded (24 bytes), 104 keycaps", true, 0, 1},
        {"a symbol cut short", "GFX\x2a....Main_Button_403",
         "library: input_icons_marlinox.gfx loaded (23 bytes), 104 keycaps", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two glyph flags are globals, not part of the returned state, so without this reset a
        // flag set by one case would still be 1 in the next.
        testing::reset_keycap_records();
        h.remove_file("input_icons_marlinox.gfx");
        clear_lines();
        KeycapState state = load(c.file);
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(state.library_path.has_value(), c.loaded);
        EXPECT_EQ(pad_glyphs.load(), c.pad);
        EXPECT_EQ(azerty_glyphs.load(), c.azerty);
    }
}

TEST_F(LibraryLoad, the_path_names_the_kept_buffer_and_ends_in_a_nul) {
    // The length 16 is passed because the text holds NULs and would otherwise end after its first
    // byte. With the four bytes in front the movie is 20 bytes long.
    const std::string movie = "GFX\x2a" + std::string("\x10\0\0\0 twelve more", 16);
    KeycapState state = load(movie);
    ASSERT_TRUE(state.library_path);
    const std::string_view path = state.library_path->view();
    // The NUL is part of the view itself, so a reader that takes data() as a C string stops at the
    // right place.
    ASSERT_EQ(path.back(), '\0');
    unsigned long long address = 0;
    std::size_t length = 0;
    char tail[64] = {};
    // The width of 63 leaves room for the terminator in tail, and a result of 3 means that
    // address, length and name were all parsed.
    ASSERT_EQ(std::sscanf(std::string(path).c_str(), "memory:$%16llX,%zu,0:%63s", &address, &length, tail), 3);
    EXPECT_EQ(std::string(tail), "marlinox_input_icons");
    EXPECT_EQ(length, movie.size());
    EXPECT_EQ(path.substr(0, 8), "memory:$");
    EXPECT_EQ(path.find(','), 8u + 16) << "16 upper-case hex digits, zero-filled";
    // Reads the movie through the address in the path after load() has returned, so the buffer
    // must outlive the load and must not move when the state is handed back.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(address), length), movie);
    // A small address shows the zero filling. The length 50 is 8 for "memory:$", 16 digits, 5 for
    // ",5,0:", 20 for the name and 1 for the NUL; it is spelled out so that the NUL is compared
    // too.
    EXPECT_EQ(library_memory_path(0xAB, 5).view(), std::string_view("memory:$00000000000000AB,5,0:marlinox_input_icons\0", 50));
}

TEST_F(LibraryLoad, the_generated_library_loads_with_both_symbol_sets) {
    // Needs the build to have generated the library first. Binary mode keeps the bytes as they
    // are, since their number is compared with the logged size.
    std::ifstream file(std::string(MX_BINARY_DIR) + "/gen/input_icons_marlinox.gfx", std::ios::binary);
    ASSERT_TRUE(file.good());
    const std::string movie((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    KeycapState state = load(movie);
    EXPECT_EQ(lines(), std::vector<std::string>{"library: input_icons_marlinox.gfx loaded (" +
                                                std::to_string(movie.size()) + " bytes), 104 keycaps"});
    EXPECT_EQ(pad_glyphs.load(), 1);
    EXPECT_EQ(azerty_glyphs.load(), 1);
}

// ---- the UI file lookup redirect -------------------------------------------------

std::atomic<std::uint64_t> g_game_answer{0};
std::atomic<int> g_game_lookups{0};
std::atomic<int> g_starts{0};
controls::ControlsStart g_start_answer;

// Stands where the game's own lookup is in the image. It ignores its arguments, so an answer other
// than g_game_answer must have come from the redirect.
std::uint64_t MX_GAME_CALL game_lookup(std::uint64_t, const char*, std::uint64_t, std::uint64_t) {
    ++g_game_lookups;
    return g_game_answer.load();
}
// Takes the place of the real controls start, so a test can count the attempts and choose whether
// they succeed.
controls::ControlsStart counted_start() {
    ++g_starts;
    return g_start_answer;
}

using LookupFn = std::uint64_t(MX_GAME_CALL*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);

// Tells the two possible answers apart by address: the game's is game_text in this fixture, ours
// is the path kept in the published state.
struct LookupRedirect : KeycapStartTest {
    std::uint64_t game_path = 0;  // what the game's lookup answers
    char game_text[16] = "C:\\ui\\x.gfx";

    void SetUp() override {
        KeycapStartTest::SetUp();
        game_path = reinterpret_cast<std::uintptr_t>(game_text);
        g_game_answer.store(game_path);
        g_game_lookups.store(0);
        g_starts.store(0);
        // The 7 turns up again in the expected log name, marlinox-run7.log, which shows that the
        // line takes its number from the start's answer.
        g_start_answer = {true, 7};
        // Has to follow the base set-up, which lays the game code into the image, and come before
        // any lookup, because the redirect still calls the function at this address.
        h.image->place_function(standin::GAME_UI_FILE_LOOKUP, &game_lookup);
        set_controls_start_for_test(&counted_start);
    }
    // The library file has to exist before the set-up, which is when it is loaded. The lines are
    // cleared last, so the tests see just what their lookups write.
    void set_up(bool with_library) {
        if (with_library) h.put_file("input_icons_marlinox.gfx", "GFX\x2a" + std::string(12, '\0'));
        set_up_keycaps(image());
        clear_lines();
    }
    // A lookup through the game's own call site.
    std::uint64_t lookup(const char* name) {
        auto caller = reinterpret_cast<LookupFn>(image() + standin::GAME_UI_FILE_LOOKUP_CALLER);
        return caller(0x11, name, 0x33, 0x44);
    }
    // Valid only after set_up(true): without a loaded library library_path is empty and must not
    // be dereferenced.
    std::uint64_t ours() {
        return with_state([](const KeycapState& s) { return reinterpret_cast<std::uintptr_t>(s.library_path->data()); });
    }
};

// The order of the cases carries part of the check. The first lookup starts the controls although
// its name does not match, and the exact name comes last yet is request #0, so none of the five
// before it was counted, not even the right name for which the game found nothing.
TEST_F(LookupRedirect, only_the_exact_name_with_a_game_result_gets_our_library) {
    set_up(true);
    // No NUL comes before byte 200, so a name scan without a bound would run well past the 120
    // bytes named in the case.
    std::string long_name(200, 'a');
    struct Case {
        const char* what;
        const char* name;
        bool game_finds;
        bool ours;
    } cases[] = {
        {"other case", "INPUT_ICONS.gfx", true, false},
        {"longer name", "input_icons.gfx.bak", true, false},
        {"in a folder", "ui/input_icons.gfx", true, false},
        {"no NUL in 120 bytes", long_name.c_str(), true, false},
        {"the game found none", "input_icons.gfx", false, false},
        {"the exact name", "input_icons.gfx", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_game_answer.store(c.game_finds ? game_path : 0);
        const std::uint64_t answer = lookup(c.name);
        EXPECT_EQ(answer, c.ours ? ours() : (c.game_finds ? game_path : 0));
    }
    EXPECT_EQ(g_game_lookups.load(), 6) << "the game's lookup runs every time";
    EXPECT_EQ(lines(), (std::vector<std::string>{"controls: started (their log: marlinox-run7.log)",
                                                 "library: request #0 for input_icons.gfx: ours"}));
}

TEST_F(LookupRedirect, a_name_ending_a_readable_page_is_found_and_an_unreadable_one_passes_through) {
    set_up(true);
    const long page = sysconf(_SC_PAGESIZE);
    auto* pages = static_cast<char*>(mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(pages + page, page, PROT_NONE), 0);
    // The name is 15 characters and a NUL, so its 16 bytes fill the readable page to its last
    // byte. Copying a fixed block such as 120 bytes from here would run into the protected page
    // and fault.
    char* name = pages + page - 16;
    std::memcpy(name, "input_icons.gfx", 16);
    EXPECT_EQ(lookup(name), ours()) << "only the bytes up to the NUL are read";
    // The very first byte is unreadable here. The lookup has to survive that and give back the
    // game's answer unchanged.
    EXPECT_EQ(lookup(pages + page), game_path) << "an unreadable name is not ours";
    munmap(pages, 2 * page);
}

// The controls start hangs on a lookup that has both a name and a result. The last lookup has both
// and starts them, which shows that the two before it did not use up the single attempt.
TEST_F(LookupRedirect, a_missing_name_or_result_starts_nothing) {
    set_up(true);
    g_game_answer.store(0);
    EXPECT_EQ(lookup("input_icons.gfx"), 0u);
    g_game_answer.store(game_path);
    EXPECT_EQ(lookup(nullptr), game_path);
    EXPECT_EQ(g_starts.load(), 0);
    EXPECT_EQ(controls_started.load(), 0);
    EXPECT_EQ(library_request_count.load(), 0u);
    EXPECT_EQ(lookup("a.gfx"), game_path);
    EXPECT_EQ(g_starts.load(), 1);
}

TEST_F(LookupRedirect, the_first_32_requests_are_logged_and_later_ones_answered_silently) {
    set_up(true);
    // One request more than is logged: numbers 0 to 31 get a line, and the 33rd must still be
    // answered with our path.
    for (int i = 0; i < 33; ++i) EXPECT_EQ(lookup("input_icons.gfx"), ours());
    auto requests = lines_starting("library: request #");
    ASSERT_EQ(requests.size(), 32u);
    EXPECT_EQ(requests.front(), "library: request #0 for input_icons.gfx: ours");
    EXPECT_EQ(requests.back(), "library: request #31 for input_icons.gfx: ours");
}

// A request is counted and logged even when there is nothing of ours to give, so the log tells why
// the game's icons are in use.
TEST_F(LookupRedirect, without_our_library_the_game_keeps_its_movie) {
    set_up(false);
    EXPECT_EQ(lookup("input_icons.gfx"), game_path);
    EXPECT_EQ(lines_starting("library:"),
              std::vector<std::string>{"library: request #0 for input_icons.gfx: the game's (ours not loaded)"});
}

// It is the attempt that counts, not its success: after a refusal the second lookup must not call
// the start again.
TEST_F(LookupRedirect, a_refused_start_writes_no_line_and_is_not_tried_again) {
    set_up(true);
    g_start_answer = {false, 0};
    lookup("a.gfx");
    lookup("b.gfx");
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_TRUE(lines_starting("controls:").empty());
}

// Eight threads with four lookups each make 32, exactly the number of requests that get a line, so
// a lost or doubled count shows up in the log as well as in the answers.
TEST_F(LookupRedirect, racing_lookups_start_the_controls_once) {
    set_up(true);
    std::vector<std::thread> threads;
    std::atomic<bool> go{false};
    std::atomic<int> ours_answers{0};
    // Fetched once before the threads start, so that the comparison in the loop does not take the
    // state lock and slow the race down.
    const std::uint64_t path = ours();
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Holds each thread until all are created; otherwise the first could finish its
            // lookups before the last one exists.
            while (!go.load()) {
            }
            for (int i = 0; i < 4; ++i)
                if (lookup("input_icons.gfx") == path) ++ours_answers;
        });
    go.store(true);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(g_starts.load(), 1);
    EXPECT_EQ(ours_answers.load(), 32);
    EXPECT_EQ(lines_starting("controls: started").size(), 1u);
    EXPECT_EQ(lines_starting("library: request #").size(), 32u);
}

TEST_F(LookupRedirect, the_real_controls_start_names_its_run_log) {
    // Undoes the counting start that SetUp installed, so the lookup reaches the real one.
    set_controls_start_for_test(nullptr);
    set_up(true);
    lookup("a.gfx");
    EXPECT_EQ(lines_starting("controls:"), std::vector<std::string>{"controls: started (their log: marlinox-run1.log)"});
    EXPECT_TRUE(h.published());
}

// ---- the settings reload ---------------------------------------------------------

struct SettingsReload : KeycapStartTest {
    void SetUp() override {
        KeycapStartTest::SetUp();
        h.win.tick = 1000;  // the reload's throttle reads the tick clock
    }
    // The key caps set up over this file, then (Running) the file threads
    // started as the controls start starts them.
    void set_up(const std::string& ini, Threads threads = Threads::Running) {
        // The order matters: the thread functions are provided before the set-up, the file is
        // written before it so that the first read finds it, and the threads start after it.
        prepare_threads(threads);
        h.put_file("marlinox.ini", ini);
        set_up_keycaps(image());
        start_file_threads();
    }
    // The reload expects the caller to hold the state lock. It may let go of it during a read, but
    // has it again on return, so the guard's release stays balanced.
    void reload() {
        SpinGuard guard(keycap_state_lock);
        reload_keycap_settings(*KEYCAP_STATE.state);
    }
    // Checks the settings before resolving, both under one guard, so each call here is also a
    // settings check and counts against the 250 ms throttle.
    TokenResolution resolve(std::string_view action) {
        SpinGuard guard(keycap_state_lock);
        KeycapState& state = *KEYCAP_STATE.state;
        reload_keycap_settings(state);
        controls::PromptHints hints;
        return resolve_prompt_token(state, action, "INPUT_" + std::string(action), hints, {});
    }
    // Once per way the key caps run, each set up afresh.
    template <class Body>
    void each_mode(Body body) {
        for (Threads threads : {Threads::None, Threads::Running}) {
            SCOPED_TRACE(mode_name(threads));
            // The threads of the previous round end first, so none is still at work on the records
            // while they are reset. The code is laid again because the last set-up redirected its
            // sites, and the clock goes back to 1000 so both rounds run on the same times.
            file_threads.reset();
            testing::reset_keycap_records();
            standin::place_keycap_game_code(*h.image, image());
            settle_game_folder();
            h.win.tick = 1000;
            body(threads);
        }
    }
};

// The letters lie in alphabetical order from the base, with A as 0, so J is 9 and K is 10.
constexpr std::uint32_t CAP_J = KEYCAP_ICON_BASE + 9, CAP_K = KEYCAP_ICON_BASE + 10;

// The set-up reads the file at tick 1000. At 1249 the save is not yet seen, and at 1250 it is, so
// the limit counts as past once the full 250 ms have gone by.
TEST_F(SettingsReload, a_save_is_seen_at_the_first_call_past_250_ms) {
    each_mode([&](Threads threads) {
        set_up("[menu]\nK = GAME_MENU_ACCEPT\n", threads);
        clear_lines();
        h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
        pass_ms(249);
        // Taken after the clock has moved and the file threads have settled, so a query of theirs
        // is already in the count and just those of resolve() would change it.
        const std::size_t queries = h.attribute_queries();
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
        EXPECT_EQ(h.attribute_queries(), queries) << "within 250 ms only the clock is read";
        EXPECT_TRUE(lines_starting("settings:").empty());
        pass_ms(1);
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
        EXPECT_EQ(lines_starting("settings:"),
                  std::vector<std::string>{"settings: marlinox.ini read (0 problem lines)"});
    });
}

// The second save makes the file new but not its content. It is read and reported again, but the
// glyphs come out the same, so the state line must not be repeated.
TEST_F(SettingsReload, the_same_content_saved_again_logs_the_settings_but_not_the_state_again) {
    const std::string ini = "[menu]\nK = GAME_MENU_ACCEPT\nbad line\n";
    set_up(ini);
    EXPECT_EQ(lines_starting("settings:"), std::vector<std::string>{"settings: marlinox.ini read (1 problem lines)"});
    ASSERT_EQ(lines_starting("keycaps: state menu:").size(), 1u);
    clear_lines();
    h.put_file("marlinox.ini", ini);
    pass_ms(250);
    reload();
    EXPECT_EQ(lines(), std::vector<std::string>{"settings: marlinox.ini read (1 problem lines)"});
}

TEST_F(SettingsReload, a_vanished_or_oversized_file_keeps_the_old_settings_without_a_line) {
    set_up("[menu]\nK = GAME_MENU_ACCEPT\n");
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
    const std::uint64_t stamp = with_state([](const KeycapState& s) { return s.ini_stamp; });
    clear_lines();
    // The padding alone is 1 MiB, so the file is over the limit with its bindings in front. Were
    // it cut off and parsed instead of refused, the J cap would show.
    h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n" + std::string(MIB, '#'));
    pass_ms(250);
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
    h.remove_file("marlinox.ini");
    pass_ms(250);
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
    EXPECT_TRUE(lines().empty());
    // Had the stamp moved with the refused or removed file, it would no longer belong to the
    // settings in use.
    EXPECT_EQ(with_state([](const KeycapState& s) { return s.ini_stamp; }), stamp)
        << "the time of the settings in use stays";
}

// The first resolve fills the token cache, so the second gets the J cap only if the reload drops
// what was cached under the old binding.
TEST_F(SettingsReload, a_saved_rebinding_resolves_to_the_new_key) {
    each_mode([&](Threads threads) {
        set_up("[menu]\nK = GAME_MENU_ACCEPT\n", threads);
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);  // now cached
        h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
        pass_ms(250);
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
    });
}

TEST_F(SettingsReload, a_failed_read_is_tried_at_every_check_until_it_succeeds_without_a_further_save) {
    each_mode([&](Threads threads) {
        set_up("[menu]\nK = GAME_MENU_ACCEPT\n", threads);
        clear_lines();
        h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
        {
            // The file threads may be reading this set, hence the fake's mutex. Opening the file
            // now fails while its attributes can still be queried, so the check sees a new save
            // that it cannot read.
            std::lock_guard hold(h.win.mutex);
            h.win.refuse_create_paths.insert(controls::testing::EngineHarness::path("marlinox.ini"));  // no sharing
        }
        for (int check = 0; check < 3; ++check) {
            pass_ms(250);
            EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
        }
        EXPECT_TRUE(lines_starting("settings:").empty()) << ::testing::PrintToString(lines());
        {
            std::lock_guard hold(h.win.mutex);
            h.win.refuse_create_paths.clear();
        }
        // The file has not been saved again since the failure. If a failed read marked the new
        // file time as seen, this check would find nothing to do and K would stay.
        pass_ms(250);
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
        EXPECT_EQ(lines_starting("settings:"),
                  std::vector<std::string>{"settings: marlinox.ini read (0 problem lines)"});
    });
}

// The heading is valid and each of the 1000 "x" lines is a problem, so the count has to be exact
// and may not stop at some smaller number of lines kept.
TEST_F(SettingsReload, every_problem_line_is_counted_past_the_parsers_record) {
    set_up("");
    clear_lines();
    std::string ini = "[menu]\n";
    for (int i = 0; i < 1000; ++i) ini += "x\n";
    h.put_file("marlinox.ini", ini);
    pass_ms(250);
    reload();
    EXPECT_EQ(lines_starting("settings:"), std::vector<std::string>{"settings: marlinox.ini read (1000 problem lines)"});
}

// Another game thread may take the lock while the file is read and parsed
// by a check, before the file threads run.
bool g_lock_held_in_read = false;
// Once true the flag stays true, so one read under the lock is enough to fail the test. A plain
// bool will do because the file is read on the test's own thread here.
win::Bool MX_WINAPI read_noting_the_lock(win::Handle h, void* data, win::Dword len, win::Dword* read, void* o) {
    g_lock_held_in_read = g_lock_held_in_read || keycap_state_lock.is_locked();
    return mx::testing::FakeWindows::read_file(h, data, len, read, o);
}

TEST_F(SettingsReload, the_lock_is_let_go_while_the_file_is_read_and_held_again_for_the_new_settings) {
    set_up("[menu]\nK = GAME_MENU_ACCEPT\n", Threads::None);
    // Put in after the set-up, so the set-up's own read is not noted.
    mx::testing::FakeWindows::set(RequiredFn::ReadFile, &read_noting_the_lock);
    h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
    h.win.tick += 250;
    g_lock_held_in_read = false;
    {
        SpinGuard guard(keycap_state_lock);
        reload_keycap_settings(*KEYCAP_STATE.state);
        EXPECT_TRUE(keycap_state_lock.is_locked()) << "held again on return";
    }
    EXPECT_FALSE(g_lock_held_in_read);
    // The flag above would be false as well if nothing had been read; the J cap shows that the
    // save was taken in.
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
    mx::testing::FakeWindows::set(RequiredFn::ReadFile, &mx::testing::FakeWindows::read_file);
}

// The threads that examined, read and parsed marlinox.ini: each attribute
// query, read and settings line notes its thread.
std::mutex g_file_threads_mutex;
std::vector<std::thread::id> g_file_call_threads;
// The attribute function that was in place before the noting one, kept so the noting one can pass
// its calls on.
win::GetFileAttributesExWFn g_attributes = nullptr;
void note_thread() {
    std::lock_guard hold(g_file_threads_mutex);
    g_file_call_threads.push_back(std::this_thread::get_id());
}
win::Bool MX_WINAPI noted_attributes(const char16_t* path, std::int32_t level, void* info) {
    note_thread();
    return g_attributes(path, level, info);
}
win::Bool MX_WINAPI noted_read(win::Handle h, void* data, win::Dword len, win::Dword* read, void* o) {
    note_thread();
    return mx::testing::FakeWindows::read_file(h, data, len, read, o);
}
// Only the settings line stands for parsing; a line of another kind may come from the checking
// thread and must not be noted. The text is passed on so that it still reaches the captured lines.
void MX_WINAPI noted_output(const char* text) {
    if (std::string_view(text).find("settings:") != std::string_view::npos) note_thread();
    mx::testing::FakeWindows::output_debug_string(text);
}

// With the file threads the game's thread makes no file call and parses
// nothing, a 1 MiB save neither: the reader's thread examines, reads and
// parses, and the check takes what it made.
TEST_F(SettingsReload, with_the_file_threads_no_game_thread_examines_reads_or_parses_the_file) {
    set_up("[menu]\nK = GAME_MENU_ACCEPT\n");
    {
        std::lock_guard hold(g_file_threads_mutex);
        g_file_call_threads.clear();
    }
    // Fetched before the noting function goes in; read afterwards it would be that function
    // itself, which would then call itself without end.
    g_attributes = reinterpret_cast<win::GetFileAttributesExWFn>(
        REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::GetFileAttributesExW)].address.load());
    mx::testing::FakeWindows::set(RequiredFn::GetFileAttributesExW, &noted_attributes);
    mx::testing::FakeWindows::set(RequiredFn::ReadFile, &noted_read);
    mx::testing::FakeWindows::set(RequiredFn::OutputDebugStringA, &noted_output);
    // Filled up with comment lines to just under the limit: 28 bytes of settings and 29958 lines
    // of 35 bytes make 1048558, 18 short of 1 MiB, so the file is still accepted.
    std::string big = "[menu]\nJ = GAME_MENU_ACCEPT\n";
    while (big.size() + 32 < MIB) big += "; a comment line of the saved file\n";
    for (const std::string& ini : {std::string("[menu]\nJ = GAME_MENU_ACCEPT\n"), big}) {
        h.put_file("marlinox.ini", ini);
        // The first check meets the save and the other three an unchanged file, so both kinds are
        // covered for the checking thread.
        for (int check = 0; check < 4; ++check) {
            pass_ms(250);
            EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
        }
        // Going back to K makes the next J file a real change, so the big save cannot pass on the
        // J settings left from the small one.
        h.put_file("marlinox.ini", "[menu]\nK = GAME_MENU_ACCEPT\n");
        pass_ms(250);
        EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
    }
    std::lock_guard hold(g_file_threads_mutex);
    // Guards against an empty list, for which the loop below would prove nothing. A read and a
    // settings line for each of the four saves already make eight.
    EXPECT_GE(g_file_call_threads.size(), 8u);
    for (const std::thread::id& id : g_file_call_threads) EXPECT_NE(id, std::this_thread::get_id());
    g_file_call_threads.clear();
}

// A write that never returns (a file that is a pipe nobody reads) holds up
// the files behind it, not the key caps: the reader's thread still looks at
// the file and reads it.
TEST_F(SettingsReload, a_write_that_never_returns_holds_up_no_reread) {
    set_up("[menu]\nK = GAME_MENU_ACCEPT\n");
    mx::testing::StalledDisk disk(mx::testing::Stall::Writes, u"marlinox-dump-1.txt");
    const std::u16string path = controls::testing::EngineHarness::path("marlinox-dump-1.txt");
    String dump("dump\n");
    hand_write({nullptr, path.c_str(), false, false}, dump);
    // Makes sure the writer is stuck before the settings are saved; otherwise the reread might
    // happen before there is anything to hold it up.
    ASSERT_TRUE(disk.held(1)) << "the writer is in the write";
    h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
    // The clock is moved by hand because pass_ms settles all the file threads and would wait for
    // the stuck write. settle_reads waits for the reader alone.
    h.win.tick += 250;
    mx::testing::FileThreads::settle_reads();
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_J);
    // The write has to go on before the full settle, which waits for it. The dump then arrives
    // whole, so the stall delayed it without losing it.
    disk.go_on();
    mx::testing::FileThreads::settle();
    EXPECT_EQ(h.file("marlinox-dump-1.txt"), "dump\n");
}

TEST_F(SettingsReload, without_a_tick_clock_the_file_is_examined_once) {
    // Taken away before the set-up, so the one look at the file happens there. Without a clock no
    // later check can tell that 250 ms have passed, and the J save goes unseen.
    mx::testing::FakeWindows::unset(RequiredFn::GetTickCount64);
    set_up("[menu]\nK = GAME_MENU_ACCEPT\n", Threads::None);
    h.put_file("marlinox.ini", "[menu]\nJ = GAME_MENU_ACCEPT\n");
    const std::size_t queries = h.attribute_queries();
    reload();
    EXPECT_EQ(h.attribute_queries(), queries);
    EXPECT_EQ(resolve("GAME_MENU_ACCEPT").icon, CAP_K);
}

// The player as the game answers for him: in the world, on foot.
struct Player {
    std::uint8_t bytes[0x100] = {};
};
Player g_player;
std::uint64_t g_image = 0;
std::uint64_t MX_GAME_CALL player_check(std::uint64_t, std::uint32_t) { return g_image + 0xAB778D0; }
std::uint64_t MX_GAME_CALL no_vehicle(std::uint32_t) { return 0; }

// The set-up runs with no player and lands in the menu state. The first check then finds him on
// foot and builds that state's glyphs, and the second finds no change. One line in all shows that
// a change of state needs no new read of the file.
TEST_F(SettingsReload, getting_out_into_the_world_rebuilds_the_glyphs_once_without_a_settings_read) {
    set_up("[foot]\nSpace = JUMP\n[menu]\nK = GAME_MENU_ACCEPT\n");
    clear_lines();
    g_image = image();
    h.image->place_function(0x50718B0, &player_check);
    h.image->place_function(0x4DD7510, &no_vehicle);
    h.image->place<std::uint64_t>(0xAB56E38, reinterpret_cast<std::uintptr_t>(&g_player));
    pass_ms(250);
    reload();
    pass_ms(250);
    reload();
    EXPECT_EQ(with_state([](const KeycapState& s) { return s.state_name; }), STATE_FOOT);
    ASSERT_EQ(lines().size(), 1u) << ::testing::PrintToString(lines());
    EXPECT_TRUE(lines()[0].starts_with("keycaps: state foot:")) << lines()[0];
    // Clears the player pointer, so the image no longer leads to the global player once the test
    // is over.
    h.image->place<std::uint64_t>(0xAB56E38, 0);
}

// ---- the set-up and its redirects ------------------------------------------------

// Stand-ins for the nine rows' replacements: distinct code to point sites at.
#define TEST_REPLACEMENT(n) \
    std::uint64_t MX_GAME_CALL replacement_##n() { return n; } \
    std::atomic<std::uint64_t> stock_##n{0};
// Each use defines a function that returns its own number and an atomic slot for the address it
// replaces. The different numbers keep the bodies different, so the functions stay distinct at
// their addresses.
TEST_REPLACEMENT(1)
TEST_REPLACEMENT(2)
TEST_REPLACEMENT(3)
TEST_REPLACEMENT(4)
TEST_REPLACEMENT(5)
TEST_REPLACEMENT(6)
TEST_REPLACEMENT(7)
TEST_REPLACEMENT(8)
TEST_REPLACEMENT(9)
#define ROW(n) KeycapReplacement{reinterpret_cast<std::uintptr_t>(&replacement_##n), &stock_##n}

KeycapReplacements test_replacements() {
    // Filled by position, so the order must match the members of KeycapReplacements. The tests
    // rely on it: row 4 is the icon source, row 3 replaces 0x5B6C900 and row 9 replaces 0x5727260.
    return {ROW(1), ROW(2), ROW(3), ROW(4), ROW(5), ROW(6), ROW(7), ROW(8), ROW(9)};
}

struct KeycapSetUp : KeycapStartTest {
    std::vector<std::string> hook_lines() const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.starts_with("hook")) out.push_back(l);
        return out;
    }
    // Where the 5-byte call or jump at `site` leads now.
    std::uint64_t target_of(std::uint32_t site) const {
        // A near call or jump is one opcode byte and a signed 32-bit distance counted from the
        // next instruction. With 0x100 stored at site + 1 the target is site + 0x105; a negative
        // distance leads backwards.
        const std::int32_t rel = h.image->read<std::int32_t>(site + 1);
        return image() + site + 5 + rel;
    }
    // Takes seven flags, one per name, for rows 1 to 6 and 9. Rows 7 and 8, the lock tool gauges
    // and the snap gun's picture, are reported in a line of their own.
    std::string summary(const std::vector<bool>& rows) const {
        const char* names[] = {"UI file lookup", "prompt icons", "token resolver", "icon source",
                               "hint update",    "button icons", "gauge icons"};
        std::string s = "hooks: ";
        for (std::size_t i = 0; i < rows.size(); ++i)
            s += std::string(i ? ", " : "") + names[i] + (rows[i] ? " redirected" : " NOT redirected");
        return s;
    }
};

TEST_F(KeycapSetUp, a_stock_image_redirects_everything_and_logs_in_step_order) {
    h.put_file("marlinox.ini", "[menu]\nK = GAME_MENU_ACCEPT\n");
    h.put_file("input_icons_marlinox.gfx", "GFX\x2a" + std::string(12, '\0'));
    set_up_keycaps(image(), test_replacements());
    // The test's replacements may lie too far from the fake image for a 32-bit distance, which
    // adds lines that depend on where memory was mapped. They are left out so the other five can
    // be compared in order.
    std::vector<std::string> got;
    for (const std::string& l : lines())
        if (l.find("is out of a call's reach") == std::string::npos) got.push_back(l);
    ASSERT_EQ(got.size(), 5u) << ::testing::PrintToString(lines());
    EXPECT_EQ(got[0], "library: input_icons_marlinox.gfx loaded (16 bytes), 104 keycaps");
    EXPECT_EQ(got[1], "settings: marlinox.ini read (0 problem lines)");
    EXPECT_TRUE(got[2].starts_with("keycaps: state menu:")) << got[2];
    EXPECT_EQ(got[3], "hooks: lock tool gauges redirected, snap gun's mouse picture redirected");
    EXPECT_EQ(got[4], summary({true, true, true, true, true, true, true}));
    // The slot holds a full 64-bit address, so it can name the replacement itself whatever the
    // distance.
    EXPECT_EQ(h.image->read<std::uint64_t>(standin::GAME_ICON_SOURCE_SLOT),
              reinterpret_cast<std::uintptr_t>(&replacement_4));
    EXPECT_EQ(stock_4.load(), image() + standin::GAME_ICON_SOURCE);
    EXPECT_EQ(stock_3.load(), image() + 0x5B6C900);
    EXPECT_EQ(stock_9.load(), image() + 0x5727260);
    // Checks just that the branch has left the stock target, as the replacement may be out of its
    // direct reach.
    for (const standin::GameBranch& b : standin::KEYCAP_BRANCHES)
        EXPECT_NE(target_of(b.site), image() + b.stock) << hex(b.site);
    EXPECT_TRUE(with_state([](const KeycapState& s) { return s.library_path.has_value(); }));
}

// A row with two call sites counts as redirected only if both were, so the summary is the same
// whichever is refused. The third pair belongs to the lock tool, which has its own line; that is
// why its seven flags are all true.
TEST_F(KeycapSetUp, a_refused_first_site_leaves_the_second_alone_and_a_refused_second_keeps_the_first) {
    struct Case {
        std::uint32_t first, second;
        std::uint32_t stock;
        std::vector<bool> summary;  // rows 1, 2, 3, 4, 5, 6, 9
        std::string lock_tool;
    } cases[] = {
        {0x1BE3E06, 0x1BE4755, 0x5B6C900, {true, true, false, true, true, true, true}, "redirected"},
        {0x1B4E61F, 0x1B4E791, 0x1B4E7C0, {true, true, true, true, true, false, true}, "redirected"},
        {0x2272103, 0x227220E, 0x22D97D0, {true, true, true, true, true, true, true}, "NOT redirected"},
    };
    for (const Case& c : cases) {
        for (bool refuse_first : {true, false}) {
            SCOPED_TRACE(hex(c.first) + (refuse_first ? " first" : " second"));
            testing::reset_keycap_records();
            standin::place_keycap_game_code(*h.image, image());
            const std::uint32_t refused = refuse_first ? c.first : c.second;
            // Changes the distance and keeps the opcode, so the site is still a call and must be
            // refused for its target alone.
            h.image->place<std::int32_t>(refused + 1, 0x100);  // a call that leads elsewhere
            clear_lines();
            set_up_keycaps(image(), test_replacements());
            // The log gives addresses as if the image were based at 0x140000000, not at the fake's
            // base: site 0x1BE3E06 appears as 0x141be3e06.
            EXPECT_EQ(lines_starting("hook: site"),
                      std::vector<std::string>{"hook: site " + hex(0x140000000 + refused) + " is not the stock call to " +
                                               hex(0x140000000 + c.stock) + "; left alone"});
            if (refuse_first) {
                EXPECT_EQ(target_of(c.second), image() + c.stock) << "the second site is untouched";
            } else {
                EXPECT_NE(target_of(c.first), image() + c.stock) << "the first site stays redirected";
            }
            EXPECT_EQ(lines_starting("hooks: lock tool"),
                      std::vector<std::string>{"hooks: lock tool gauges " + c.lock_tool +
                                               ", snap gun's mouse picture redirected"});
            EXPECT_EQ(lines_starting("hooks: UI"), std::vector<std::string>{summary(c.summary)});
        }
    }
}

TEST_F(KeycapSetUp, the_icon_source_slot_is_written_only_when_stock_and_writable) {
    const std::uint64_t foreign = 0x7FF012345678;
    struct Case {
        const char* what;
        bool foreign_slot, unbound, refused;
        std::vector<std::string> lines;
    } cases[] = {
        {"foreign", true, false, false,
         {"hook: icon source slot holds " + hex(foreign) + ", not the stock function; left alone"}},
        {"VirtualProtect refused", false, false, true, {}},
        {"VirtualProtect unbound", false, true, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::reset_keycap_records();
        standin::place_keycap_game_code(*h.image, image());
        if (c.foreign_slot) h.image->place<std::uint64_t>(standin::GAME_ICON_SOURCE_SLOT, foreign);
        // Read after the foreign value is placed, so the same comparison covers all three cases:
        // whatever was in the slot must still be there.
        const std::uint64_t before = h.image->read<std::uint64_t>(standin::GAME_ICON_SOURCE_SLOT);
        const std::uintptr_t slot = image() + standin::GAME_ICON_SOURCE_SLOT;
        h.refused_ranges.clear();
        // Covers the eight bytes of the pointer, so the change of protection fails just for the
        // slot.
        if (c.refused) h.refused_ranges.push_back({slot, slot + 8});
        // Nothing in the loop binds the function again, so this case has to stay last.
        if (c.unbound) mx::testing::FakeWindows::unset(RequiredFn::VirtualProtect);
        clear_lines();
        // The other rows get no replacement, and a row without one is reported as NOT redirected,
        // so all seven flags are false once the slot is refused too.
        KeycapReplacements only_row_4;
        only_row_4.icon_source = ROW(4);
        set_up_keycaps(image(), only_row_4);
        EXPECT_EQ(lines_starting("hook: icon"), c.lines);
        EXPECT_EQ(h.image->read<std::uint64_t>(standin::GAME_ICON_SOURCE_SLOT), before);
        EXPECT_EQ(lines_starting("hooks: UI"), std::vector<std::string>{summary({false, false, false, false, false,
                                                                                 false, false})});
    }
}

TEST_F(KeycapSetUp, a_gauge_jump_site_that_is_no_jump_leaves_the_gauge_row_off) {
    // 0xE8 is the opcode of a call, where the stock byte is that of a jump. The distance behind it
    // is unchanged, so the opcode alone must be enough for a refusal.
    h.image->place<std::uint8_t>(0x57271AA, 0xE8);
    set_up_keycaps(image(), test_replacements());
    auto gauge = lines_starting("hook: gauge icons: ");
    ASSERT_EQ(gauge.size(), 1u);
    EXPECT_EQ(gauge[0], "hook: gauge icons: site " + hex(0x140000000 + 0x57271AA) + " is not the stock jmp to " +
                            hex(0x140000000 + 0x5727260));
    // Both gauge sites are checked before either is written, unlike the paired call sites above,
    // where a first site stays redirected when the second is refused.
    EXPECT_EQ(target_of(0x5727186), image() + 0x5727260) << "the call site is not written either";
    EXPECT_EQ(lines_starting("hooks: UI"), std::vector<std::string>{summary({true, true, true, true, true, true,
                                                                             false})});
}

// With no replacements passed, the set-up uses its own functions. The stock addresses must then be
// in the slots through which those functions reach the game's code.
TEST_F(KeycapSetUp, the_shipped_build_redirects_every_row) {
    set_up_keycaps(image());
    EXPECT_EQ(lines_starting("hooks:"),
              (std::vector<std::string>{"hooks: lock tool gauges redirected, snap gun's mouse picture redirected",
                                        summary({true, true, true, true, true, true, true})}));
    EXPECT_EQ(redirect_ui_file_lookup_stock.load(), image() + standin::GAME_UI_FILE_LOOKUP);
    EXPECT_EQ(redirect_icon_source_stock.load(), image() + standin::GAME_ICON_SOURCE);
    EXPECT_EQ(h.image->read<std::uint64_t>(standin::GAME_ICON_SOURCE_SLOT),
              reinterpret_cast<std::uint64_t>(&redirect_icon_source));
}

}  // namespace
}  // namespace mx::keycaps
