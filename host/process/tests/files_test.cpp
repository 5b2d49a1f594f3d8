/*
 * Checks whole-file reads, atomic writes, path joining, environment lookups and clock conversion
 * against a simulated Windows. A test fills the fake's files, variables or counters, sets the
 * failure it wants, calls the real function and compares the result with what the fake recorded:
 * file contents, open handles, request sizes and the journal of file operations. The stored game
 * folder is static state, so the path test clears it before and after its work.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "host/process/clock.h"
#include "host/process/env.h"
#include "host/process/files.h"
#include "host/process/paths.h"
#include "host/tests/fake_win.h"

namespace mx {
namespace {

// As a constant, 16 * MIB may stand in a braced list of Dwords below, where a run-time size_t
// would be a narrowing error.
constexpr std::size_t MIB = 1024 * 1024;

// `bytes` must hold a value, since the optional is dereferenced without a check.
std::string text_of(const std::optional<Vec<char>>& bytes) { return std::string(bytes->data(), bytes->size()); }

// Leaves out the terminating NUL, so the result compares equal to a plain literal.
std::u16string units_of(const WidePath& path) { return std::u16string(path.units().data(), path.size()); }

struct ReadWholeFile : ::testing::Test {
    testing::FakeWindows win;
};

TEST_F(ReadWholeFile, gives_every_byte_of_the_file) {
    win.files[u"D:\\game\\marlinox.ini"] = "[foot]\nW = MOVE_UP\n";
    win.files[u"D:\\game\\empty.txt"] = "";
    EXPECT_EQ(text_of(read_whole_file(u"D:\\game\\marlinox.ini", MIB)), "[foot]\nW = MOVE_UP\n");
    // An empty file must give an optional that holds zero bytes, which is a different answer from
    // the missing file's none.
    std::optional<Vec<char>> empty = read_whole_file(u"D:\\game\\empty.txt", MIB);
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->empty());
    EXPECT_FALSE(read_whole_file(u"D:\\game\\missing.ini", MIB).has_value());
    EXPECT_TRUE(win.open.empty());  // every handle closed
}

// The limit is inclusive: 16 MiB passes a 16 MiB limit and 20 MiB does not.
TEST_F(ReadWholeFile, a_file_above_the_limit_gives_none) {
    win.files[u"big.gfx"] = std::string(20 * MIB, 'g');
    win.files[u"exact.gfx"] = std::string(16 * MIB, 'e');
    EXPECT_FALSE(read_whole_file(u"big.gfx", 16 * MIB).has_value());
    // No read was requested, so the size was compared with the limit before any data was fetched.
    EXPECT_TRUE(win.read_requests.empty());
    std::optional<Vec<char>> exact = read_whole_file(u"exact.gfx", 16 * MIB);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->size(), 16 * MIB);
    EXPECT_TRUE(win.open.empty());
}

// The file is 3 bytes longer than one chunk, which gives one full request and one of 3. The
// differing last byte shows that the tail landed at the end of the buffer.
TEST_F(ReadWholeFile, reads_in_chunks_of_at_most_16_mib) {
    std::string content(16 * MIB + 3, 'a');
    content.back() = 'z';
    win.files[u"large.bin"] = content;
    std::optional<Vec<char>> bytes = read_whole_file(u"large.bin", 32 * MIB);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(text_of(bytes), content);
    EXPECT_EQ(win.read_requests, (std::vector<win::Dword>{16 * MIB, 3}));
}

// A read that stops before the end must not hand back a truncated file as if
// it were the whole one (a cut marlinox.ini would lose bindings silently).
TEST_F(ReadWholeFile, a_read_that_stops_before_the_end_gives_none) {
    struct Case {
        const char* what;
        // Offsets into the 33-byte file below, so 10 lies in the middle. A 0 here is a set value,
        // the very first read, unlike nullopt, which means no failure.
        std::optional<std::size_t> fails_at;
        std::optional<std::size_t> ends_at;
    } cases[] = {
        {"a failed read in mid-file", 10, std::nullopt},
        {"a read delivering 0 bytes in mid-file", std::nullopt, 10},
        {"a failed first read", 0, std::nullopt},
    };
    win.files[u"marlinox.ini"] = "[foot]\nW = MOVE_UP\nS = MOVE_DOWN\n";
    for (const Case& c : cases) {
        // Both settings are written on each pass, so the failure of one case does not carry over
        // into the next.
        win.read_fails_at = c.fails_at;
        win.read_ends_at = c.ends_at;
        EXPECT_FALSE(read_whole_file(u"marlinox.ini", MIB).has_value()) << c.what;
        EXPECT_TRUE(win.open.empty()) << c.what;
    }
}

TEST_F(ReadWholeFile, an_unbound_file_function_gives_none) {
    win.files[u"marlinox.ini"] = "x";
    for (RequiredFn fn : {RequiredFn::CreateFileW, RequiredFn::ReadFile, RequiredFn::GetFileSizeEx,
                          RequiredFn::CloseHandle}) {
        // The address is saved and put back after the check, so exactly one of the four functions
        // is missing at a time.
        std::uint64_t saved = required_address(fn);
        win.unset(fn);
        EXPECT_FALSE(read_whole_file(u"marlinox.ini", MIB).has_value()) << static_cast<unsigned>(fn);
        REQUIRED_WIN_FNS[static_cast<unsigned>(fn)].address.store(saved);
    }
    // With all four restored the same read succeeds, so the failures above came from the missing
    // function and not from the file.
    EXPECT_TRUE(read_whole_file(u"marlinox.ini", MIB).has_value());
}

struct WriteFileAtomic : ::testing::Test {
    testing::FakeWindows win;
    // Static and public, so the failure test outside this fixture can use the same two paths.
    static constexpr const char16_t* TARGET = u"D:\\game\\marlinox.ini";
    static constexpr const char16_t* TMP = u"D:\\game\\marlinox.ini.tmp";

    // The target starts with contents of its own, so a test can tell a replaced file from an
    // untouched one.
    void SetUp() override { win.files[TARGET] = "the user's bindings"; }
    bool write(std::string_view data) { return write_file_atomic(TARGET, {data.data(), data.size()}); }
    // Another program opens the target and keeps it open (a viewer of the
    // file); the journal starts after its open.
    void held_open() {
        // The handle is left open on purpose: the open target is what makes the later move fail.
        testing::FakeWindows::create_file(TARGET, win::GENERIC_READ, 0, nullptr, win::OPEN_EXISTING, 0, nullptr);
        win.journal.clear();
    }
};

// The order in the journal matters. The data is flushed and the handle closed before the move, so
// the target's name never refers to a half-written file.
TEST_F(WriteFileAtomic, writes_flushes_and_moves_the_temporary_file_over_the_target) {
    EXPECT_TRUE(write("new bindings"));
    EXPECT_EQ(win.files[TARGET], "new bindings");
    EXPECT_EQ(win.files.count(TMP), 0u);
    EXPECT_EQ(win.journal, (std::vector<std::u16string>{
                               u"create D:\\game\\marlinox.ini.tmp",
                               u"flush D:\\game\\marlinox.ini.tmp",
                               u"close D:\\game\\marlinox.ini.tmp",
                               u"move D:\\game\\marlinox.ini.tmp D:\\game\\marlinox.ini",
                           }));
}

// After a failed data write the target has not been touched; writing it in
// place then would truncate the user's file on a full disk and lose it.
TEST(WriteFileAtomicFailure, a_failed_temporary_write_leaves_the_target_as_it_was) {
    constexpr const char16_t* TARGET = WriteFileAtomic::TARGET;
    constexpr const char16_t* TMP = WriteFileAtomic::TMP;
    std::string_view data = "new bindings that do not fit";
    struct Case {
        const char* what;
        // Captureless lambdas convert to this plain function pointer, and each one breaks a single
        // step of the write.
        void (*set_up)(testing::FakeWindows&);
    } cases[] = {
        {"disk full in mid-write", [](testing::FakeWindows& w) { w.disk_room = 4; }},
        {"temporary file cannot be created",
         [](testing::FakeWindows& w) { w.refuse_create_paths.insert(u"D:\\game\\marlinox.ini.tmp"); }},
        {"flush fails", [](testing::FakeWindows& w) { w.refuse_flush = true; }},
        {"WriteFile unbound", [](testing::FakeWindows& w) { w.unset(RequiredFn::WriteFile); }},
    };
    for (const Case& c : cases) {
        // A new fake for each case, so a full disk or an unbound function does not reach the next
        // one.
        testing::FakeWindows fresh;
        fresh.files[TARGET] = "the user's bindings";
        c.set_up(fresh);
        EXPECT_FALSE(write_file_atomic(TARGET, {data.data(), data.size()})) << c.what;
        EXPECT_EQ(fresh.files[TARGET], "the user's bindings") << c.what;
        // In the first and third cases the temporary file had been created, so its absence shows
        // that it was deleted after the failure.
        EXPECT_EQ(fresh.files.count(TMP), 0u) << c.what;
    }
}

// The system refuses to move a file onto one that is open (under Wine 8:
// host/process/tests_win/files, a_move_onto_a_file_held_open_is_refused...).
TEST_F(WriteFileAtomic, a_target_held_open_is_written_in_place_after_deleting_the_temporary_file) {
    held_open();
    EXPECT_TRUE(write("new bindings"));
    EXPECT_EQ(win.files[TARGET], "new bindings");
    EXPECT_EQ(win.files.count(TMP), 0u);
    // The temporary file is complete and flushed before the move is tried, and it is deleted
    // before the target is opened for writing. The refused move leaves no journal entry of its
    // own.
    EXPECT_EQ(win.journal, (std::vector<std::u16string>{
                               u"create D:\\game\\marlinox.ini.tmp",
                               u"flush D:\\game\\marlinox.ini.tmp",
                               u"close D:\\game\\marlinox.ini.tmp",
                               u"delete D:\\game\\marlinox.ini.tmp",
                               u"create D:\\game\\marlinox.ini",
                               u"flush D:\\game\\marlinox.ini",
                               u"close D:\\game\\marlinox.ini",
                           }));
}

// A missing move function leads to the same in-place write as a refused move.
TEST_F(WriteFileAtomic, without_move_the_target_is_written_in_place) {
    win.unset(FILE_CELLS.move_file_ex);
    EXPECT_TRUE(write("new bindings"));
    EXPECT_EQ(win.files[TARGET], "new bindings");
    EXPECT_EQ(win.files.count(TMP), 0u);
}

// Held open without write sharing: the in-place open is refused too.
TEST_F(WriteFileAtomic, reports_false_when_the_in_place_write_fails_too) {
    held_open();
    // Set after `held_open`, because the refusal would otherwise hit the open that the helper
    // itself makes on the same path.
    win.refuse_create_paths.insert(TARGET);
    EXPECT_FALSE(write("new bindings"));
}

TEST_F(WriteFileAtomic, empty_data_makes_an_empty_file) {
    // Succeeds without a single WriteFile call: creating the file and moving it over the target is
    // enough to empty it.
    EXPECT_TRUE(write(""));
    EXPECT_EQ(win.files[TARGET], "");
    EXPECT_TRUE(win.write_requests.empty());
}

// One byte over the chunk size gives two requests, 16 MiB and 1.
TEST_F(WriteFileAtomic, writes_in_chunks_of_at_most_16_mib) {
    std::string data(16 * MIB + 1, 'd');
    EXPECT_TRUE(write(data));
    EXPECT_EQ(win.write_requests, (std::vector<win::Dword>{16 * MIB, 1}));
    EXPECT_EQ(win.files[TARGET].size(), data.size());
}

TEST(WriteAll, writes_everything_and_stops_at_a_failed_write_with_false) {
    testing::FakeWindows win;
    win::Handle file = win.create_file(u"dump.txt", win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS, 0, nullptr);
    EXPECT_TRUE(write_all(file, {"abc", 3}));
    // Empty data counts as success and makes no request, which is why one request is counted below
    // after two calls.
    EXPECT_TRUE(write_all(file, {}));
    EXPECT_EQ(win.files[u"dump.txt"], "abc");
    EXPECT_EQ(win.write_requests.size(), 1u);
    // Room for 2 of the 5 bytes: "de" reaches the file, making "abcde", and the call still reports
    // false.
    win.disk_room = 2;
    EXPECT_FALSE(write_all(file, {"defgh", 5}));
    EXPECT_EQ(win.files[u"dump.txt"], "abcde");
    EXPECT_EQ(win.write_requests.size(), 2u);  // no retry after the failure
}

TEST(Paths, join_and_game_paths_widen_utf8_names) {
    testing::FakeWindows win;
    // The stored folder is static and would otherwise keep what an earlier test in the same
    // process had put there.
    reset_stored_game_folder_for_test();
    std::u16string folder = u"D:\\Spiele\\";
    // The two UTF-8 bytes C3 A9 become the single unit U+00E9.
    EXPECT_EQ(units_of(join_wide_path(folder, "caf\xC3\xA9.ini")), u"D:\\Spiele\\caf\u00E9.ini");
    // The folder has 10 units and the name 1, so the NUL sits at index 11.
    EXPECT_EQ(join_wide_path(folder, "a").c_str()[11], u'\0');
    EXPECT_EQ(units_of(join_wide_path({}, "marlinox.ini")), u"marlinox.ini");
    EXPECT_EQ(units_of(make_game_path("marlinox.ini")), u"marlinox.ini");  // nothing stored yet
    // Storing an empty folder is ignored, so the name stays bare.
    store_game_folder(std::u16string(u""));
    EXPECT_EQ(units_of(make_game_path("marlinox.ini")), u"marlinox.ini");
    store_game_folder(folder);
    store_game_folder(std::u16string(u"E:\\game\\"));
    EXPECT_EQ(units_of(make_game_path("marlinox.ini")), u"E:\\game\\marlinox.ini");
    std::u16string raw = u"C:\\x";
    EXPECT_EQ(units_of(to_wide_cstr(raw)), raw);
    EXPECT_EQ(to_wide_cstr(raw).c_str()[4], u'\0');
    reset_stored_game_folder_for_test();
}

struct EnvVar : ::testing::Test {
    testing::FakeWindows win;
    std::u16string value_of(std::string_view name) {
        std::optional<Vec<char16_t>> v = get_env_var(name);
        return v.has_value() ? std::u16string(v->data(), v->size()) : u"<none>";
    }
};

TEST_F(EnvVar, a_600_unit_value_comes_back_whole_after_a_second_call) {
    std::u16string long_value(600, u'v');
    // A differing last unit shows that the value was not cut one short.
    long_value[599] = u'\u00E9';
    win.environment[u"QOVE_MNK_BINDINGS"] = long_value;
    EXPECT_EQ(value_of("QOVE_MNK_BINDINGS"), long_value);
    // Each pair is the buffer size offered and the value returned. The first call offers 512 units
    // and is told 601, the length with its NUL; the second offers 601 and gets 600, the length
    // without it.
    EXPECT_EQ(win.environment_calls, (std::vector<std::pair<win::Dword, win::Dword>>{{512, 601}, {601, 600}}));
}

TEST_F(EnvVar, lengths_and_missing_values) {
    win.environment[u"SHORT"] = u"on";
    win.environment[u"EMPTY"] = u"";
    // 511 units and the NUL fill the first buffer of 512 exactly, so one call is enough.
    win.environment[u"FITS"] = std::u16string(511, u'f');
    // 0x7FFF units and the NUL need 0x8000, the largest size accepted; one unit more gives none.
    win.environment[u"LONGEST"] = std::u16string(0x7FFF, u'l');
    win.environment[u"TOO_LONG"] = std::u16string(0x8000, u't');
    EXPECT_EQ(value_of("SHORT"), u"on");
    // A variable that is set but empty reads the same as one that is missing.
    EXPECT_EQ(value_of("EMPTY"), u"<none>");
    EXPECT_EQ(value_of("MISSING"), u"<none>");
    // Drops the calls made so far, so the count below belongs to FITS alone.
    win.environment_calls.clear();
    EXPECT_EQ(value_of("FITS").size(), 511u);
    EXPECT_EQ(win.environment_calls.size(), 1u);
    EXPECT_EQ(value_of("LONGEST").size(), 0x7FFFu);
    EXPECT_EQ(value_of("TOO_LONG"), u"<none>");  // needs 0x8001 units
    win.unset(FILE_CELLS.get_environment_variable);
    EXPECT_EQ(value_of("SHORT"), u"<none>");
}

// The exact value: counter × 10^6 / frequency in microseconds, then / 1000.
std::uint64_t reference_ms(std::uint64_t counter, std::uint64_t frequency) {
    // A counter near 2^63 times 10^6 needs about 83 bits, hence the 128-bit product. Dividing in
    // two steps, each rounding down, gives the same result as one division by the combined
    // divisor.
    unsigned __int128 us = static_cast<unsigned __int128>(counter) * 1000000 / frequency;
    return static_cast<std::uint64_t>(us / 1000);
}

TEST(Clock, counter_to_ms_is_exact_for_long_uptimes_and_large_counters) {
    constexpr std::uint64_t TEN_MHZ = 10'000'000;
    constexpr std::uint64_t DAY = 86'400;
    constexpr std::uint64_t INT64_MAX_U = std::numeric_limits<std::int64_t>::max();
    // The cases cover rounding down (9,999 ticks at 10 MHz are 0.9999 ms, so 0), products that
    // pass 64 bits, frequencies that do not divide evenly, and a counter one below its frequency,
    // which is just short of a second and gives 999.
    struct Case {
        std::uint64_t counter;
        std::uint64_t frequency;
        std::uint64_t expected;
    } cases[] = {
        {0, TEN_MHZ, 0},
        {9'999, TEN_MHZ, 0},
        {10'000, TEN_MHZ, 1},
        {TEN_MHZ * 30 * DAY + 12'345, TEN_MHZ, 30 * DAY * 1000 + 1},  // counter × 10^6 passes 64 bits here
        {TEN_MHZ * 100 * 365 * DAY, TEN_MHZ, 100 * 365 * DAY * 1000},  // counter × 1000 passes 64 bits too
        {INT64_MAX_U, TEN_MHZ, 922'337'203'685'477},
        {INT64_MAX_U, 3'579'545, reference_ms(INT64_MAX_U, 3'579'545)},
        {INT64_MAX_U - 1, INT64_MAX_U, 999},
        {INT64_MAX_U, 1'000'000'000, reference_ms(INT64_MAX_U, 1'000'000'000)},
        {123'456'789'012'345, 2'441'406, reference_ms(123'456'789'012'345, 2'441'406)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(counter_to_ms(c.counter, c.frequency), c.expected) << c.counter << " / " << c.frequency;
        // Holds the literal expectations against the 128-bit reference as well, so a mistyped
        // number in the table would show up.
        EXPECT_EQ(counter_to_ms(c.counter, c.frequency), reference_ms(c.counter, c.frequency));
    }
}

TEST(Clock, now_ms_takes_the_performance_counter_else_the_tick_count) {
    testing::FakeWindows win;
    win.tick = 777;
    win.performance_counter = 10'000'000LL * 86'400 * 400;  // 400 days of uptime
    // A frequency of 0 cannot be divided by, so the answer has to come from the tick count.
    win.performance_frequency = 0;
    EXPECT_EQ(now_ms(), 777u);
    win.performance_frequency = 10'000'000;
    EXPECT_EQ(now_ms(), 86'400'000ull * 400);
    win.unset(RequiredFn::QueryPerformanceCounter);
    EXPECT_EQ(now_ms(), 777u);
    // With neither clock available the result is 0.
    win.unset(RequiredFn::GetTickCount64);
    EXPECT_EQ(now_ms(), 0u);
}

// A failed answer must not be remembered, or the clock would stay on the tick count after the
// counter becomes usable.
TEST(Clock, asks_for_the_counter_frequency_once_and_again_after_a_failed_answer) {
    testing::FakeWindows win;
    win.tick = 777;
    win.performance_frequency = 0;
    EXPECT_EQ(now_ms(), 777u);
    EXPECT_EQ(now_ms(), 777u);
    win.performance_frequency = 3'579'545;
    for (std::uint64_t s = 1; s <= 100; ++s) {
        // Exactly s seconds' worth of ticks, so the expected value has no rounding in it.
        win.performance_counter = static_cast<std::int64_t>(3'579'545 * s);
        EXPECT_EQ(now_ms(), 1000 * s);
    }
    // 102 calls to `now_ms` lead to only three queries.
    EXPECT_EQ(win.frequency_queries, 3);  // two failed answers, then one kept
}

TEST(Clock, now_us_is_the_same_clock_in_microseconds) {
    testing::FakeWindows win;
    win.tick = 777;
    // The extra 12,345 ticks at 10 MHz are 1234.5 us, which rounds down to 1,234.
    win.performance_counter = 10'000'000LL * 86'400 * 400 + 12'345;  // 400 days and 1234.5 us
    EXPECT_EQ(now_us(), 86'400'000'000ull * 400 + 1'234);
    EXPECT_EQ(now_ms(), now_us() / 1000);
    EXPECT_EQ(counter_to_us(INT64_MAX, 3'579'545),
              static_cast<std::uint64_t>(static_cast<unsigned __int128>(INT64_MAX) * 1'000'000 / 3'579'545));
    win.unset(RequiredFn::QueryPerformanceCounter);
    // The tick count has only milliseconds, so 777 of them become 777,000 us.
    EXPECT_EQ(now_us(), 777'000u);
    win.unset(RequiredFn::GetTickCount64);
    EXPECT_EQ(now_us(), 0u);
}

}  // namespace
}  // namespace mx
