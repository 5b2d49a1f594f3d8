// The files, game-folder, environment, clock and memory-read functions under
// Wine, bound the way the start binds them, against the real system.

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "host/process/clock.h"
#include "host/process/env.h"
#include "host/process/files.h"
#include "host/process/game_folder.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/process/heap.h"
#include "host/process/log.h"
#include "host/process/paths.h"
#include "host/process/tests_win/files/wine_system.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

using namespace wine;

std::u16string units_of(std::span<const char16_t> units) { return std::u16string(units.data(), units.size()); }

// The 21 slots as the start fills them. The test program's own imports are
// not the game's, so the slots its import table lacks come from kernel32.
class BoundSystem : public ::testing::Environment {
public:
    void SetUp() override {
        std::uintptr_t exe = process_image();
        GAME_IMAGE.store(exe);
        bind_required_win_fns(exe);
        for (RequiredWinFn& slot : REQUIRED_WIN_FNS)
            if (slot.address.load() == 0) slot.address.store(kernel32_export(std::string(slot.name)));
        install_heap_allocator();
        install_panic_handler();
        start_log_clock();
    }
};

const auto* const BOUND = ::testing::AddGlobalTestEnvironment(new BoundSystem);

TEST(WineSystem, every_required_function_is_bound) {
    for (const RequiredWinFn& slot : REQUIRED_WIN_FNS) EXPECT_NE(slot.address.load(), 0u) << slot.name;
}

// The runtime's module lives in the game folder, which the process was not
// started from: the folder is found by its marker file, and the log moves
// there from beside the executable with the lines written before the move.
TEST(WineGameFolder, found_by_the_marker_from_another_current_directory_and_the_log_moves_there) {
    std::u16string exe_dir = exe_folder();
    std::u16string game = exe_dir + u"game\\";
    std::u16string elsewhere = exe_dir + u"elsewhere\\";
    make_folder(game);
    make_folder(elsewhere);
    for (const std::u16string& stale : {game + u"marlinox.log", exe_dir + u"marlinox.log"}) remove_file(stale);
    ASSERT_TRUE(write_text(game + u"marlinox.ini", "[foot]\n"));
    ASSERT_TRUE(copy_file(exe_dir + u"game_module.dll", game + u"game_module.dll"));
    void* module = load_module(game + u"game_module.dll");
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(set_current_directory(elsewhere));

    ASSERT_TRUE(open_first_log((exe_dir + u"marlinox.log").c_str()));
    log_line("before the move");
    settle_game_folder();
    log_line("after the move");

    EXPECT_TRUE(same_path(units_of(find_game_folder()), game));
    EXPECT_TRUE(same_path(units_of(make_game_path("marlinox.ini").units()), game + u"marlinox.ini"));
    std::string first = read_text(exe_dir + u"marlinox.log");
    std::string moved = read_text(game + u"marlinox.log");
    EXPECT_NE(first.find("before the move\n"), std::string::npos) << first;
    EXPECT_EQ(first.find("after the move"), std::string::npos);
    EXPECT_EQ(moved.substr(0, first.size()), first) << moved;  // the early copy heads the moved log
    EXPECT_NE(moved.find(" has marlinox.ini\n"), std::string::npos) << moved;
    EXPECT_NE(moved.find("after the move\n"), std::string::npos) << moved;

    set_current_directory(exe_dir);
    free_module(module);
}

TEST(WineEnvironment, a_600_unit_value_comes_back_whole) {
    std::u16string value(600, u'v');
    value[0] = u'\u00E9';
    ASSERT_TRUE(set_environment(u"MARLINOX_TEST_LONG", value));
    std::optional<Vec<char16_t>> got = get_env_var("MARLINOX_TEST_LONG");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(units_of(*got), value);
    EXPECT_FALSE(get_env_var("MARLINOX_TEST_UNSET").has_value());
}

TEST(WineFiles, write_file_atomic_replaces_the_file_and_read_whole_file_reads_it_back) {
    std::u16string target = exe_folder() + u"atomic.ini";
    ASSERT_TRUE(write_text(target, "the old bindings, longer than the new ones"));
    std::string data = "new bindings";
    ASSERT_TRUE(write_file_atomic(target.c_str(), {data.data(), data.size()}));
    EXPECT_EQ(read_text(target), data);
    EXPECT_FALSE(exists(target + u".tmp"));
    std::optional<Vec<char>> back = read_whole_file(target.c_str(), 1 << 20);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(std::string(back->data(), back->size()), data);
    EXPECT_FALSE(read_whole_file(target.c_str(), data.size() - 1).has_value());
    remove_file(target);
}

TEST(WineClock, now_ms_follows_the_performance_counter) {
    std::uint64_t start = now_ms();
    sleep_ms(50);
    std::uint64_t elapsed = now_ms() - start;
    EXPECT_GE(elapsed, 45u);
    EXPECT_LT(elapsed, 10000u);
}

TEST(WineMemory, read_game_memory_reads_mapped_memory_and_refuses_outside_the_user_range) {
    std::uint64_t source = 0x1122334455667788;
    std::uint64_t copy = 0;
    EXPECT_TRUE(read_game_memory(reinterpret_cast<std::uintptr_t>(&source), &copy, sizeof copy));
    EXPECT_EQ(copy, source);
    EXPECT_FALSE(read_game_memory(0xFFFF, &copy, 1));
    EXPECT_FALSE(read_game_memory(0x800000000000, &copy, 1));
}

// Another program saves over the file while the runtime holds it open for
// reading: through ReplaceFile, or by moving the old file away and the new
// one into its name. Neither is refused, and the read gives the file as it
// was when it was opened.
TEST(WineFiles, a_file_being_read_can_be_saved_over_in_every_way_an_editor_saves) {
    const std::u16string target = exe_folder() + u"shared.ini";
    RequiredWinFn& create = REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::CreateFileW)];
    const std::uintptr_t real_create = create.address.load();
    for (SaveKind kind : {SaveKind::Replaced, SaveKind::RenamePair}) {
        const int k = static_cast<int>(kind);
        ASSERT_TRUE(write_text(target, "the bindings before the save"));
        SaveWhileOpen plan{kind, "the saved bindings"};
        create.address.store(create_file_saving_meanwhile(&plan));
        std::optional<Vec<char>> read = read_whole_file(target.c_str(), 1 << 20);
        create.address.store(real_create);
        create_file_saving_meanwhile(nullptr);
        EXPECT_EQ(plan.saves, 1) << k;
        EXPECT_EQ(plan.refused, 0) << "save kind " << k << ", error " << plan.last_error;
        ASSERT_TRUE(read.has_value()) << k;
        EXPECT_EQ(std::string(read->data(), read->size()), "the bindings before the save") << k;
        EXPECT_EQ(read_text(target), "the saved bindings") << k;
        for (const char16_t* left : {u".new", u".old"}) remove_file(target + left);
    }
    remove_file(target);
}

// The runtime writes a file over one that another program holds open (a
// viewer of the run log, an editor of marlinox.ini that keeps it open): the
// system refuses to move a file onto an open one, whatever its sharing, so
// write_file_atomic writes the file in place. The host tests' stand-in for
// the file system refuses the same move.
TEST(WineFiles, a_move_onto_a_file_held_open_is_refused_and_the_atomic_write_goes_in_place) {
    const std::u16string target = exe_folder() + u"held.ini", other = exe_folder() + u"held.ini.other";
    ASSERT_TRUE(write_text(target, "the bindings before the save"));
    ASSERT_TRUE(write_text(other, "another file"));
    void* held = hold_open(target);
    ASSERT_NE(held, nullptr);
    EXPECT_NE(move_over(other, target), 0u) << "a move onto the open file";
    const std::string data = "the saved bindings";
    EXPECT_TRUE(write_file_atomic(target.c_str(), {data.data(), data.size()}));
    let_go(held);
    EXPECT_EQ(read_text(target), data);
    EXPECT_FALSE(exists(target + u".tmp"));
    EXPECT_EQ(move_over(other, target), 0u) << "once it is let go";
    EXPECT_EQ(read_text(target), "another file");
    remove_file(target);
}

}  // namespace
}  // namespace mx
