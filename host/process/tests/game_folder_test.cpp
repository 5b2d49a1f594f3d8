/*
 * Fills a fake Windows with module paths, a command line, a current directory and a loader module
 * list, then checks which folders the search tries, in what order, and which one it settles on.
 * The order of candidates is read back from the file attribute queries the fake records, and the
 * reasons from the early copy of the log. The search keeps its result for the whole process, so a
 * test that searches again for a fresh answer has to reset that cache first. The last tests follow
 * the chosen folder into the moved log and into the paths built for game files.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <thread>
#include <vector>

#include "host/process/game_folder.h"
#include "host/game/game_image.h"
#include "host/process/log.h"
#include "host/tests/fake_win.h"

namespace mx {
namespace {

constexpr std::uintptr_t GAME_BASE = 0x140000000;
constexpr std::uintptr_t RUNTIME_BASE = 0x180000000;

// A loader module list whose entries carry full paths (FullDllName at 0x48,
// buffer at 0x50); base names stay empty, so no cell ever binds from it.
class ModuleList {
public:
    // Builds an empty list: the fake PEB points at the loader data from offset 0x18, and the list
    // head at 0x10 points to itself. A walk that starts at the head therefore ends at once until
    // add() links an entry.
    ModuleList() : peb_(0x40, 0), ldr_(0x40, 0) {
        std::uintptr_t ldr = reinterpret_cast<std::uintptr_t>(ldr_.data());
        std::memcpy(&peb_[0x18], &ldr, 8);
        head_ = ldr + 0x10;
        std::memcpy(&ldr_[0x10], &head_, 8);
        set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb_.data()));
    }
    ~ModuleList() { set_process_peb_for_test(0); }

    // Appends at the tail. The new entry's forward link closes the circle to the head before the
    // previous link is turned to it. Only forward links are written, so the list can be walked in
    // that one direction.
    void add(const std::u16string& full_path) {
        auto& entry = entries_.emplace_back(0x70, 0);
        auto& path = paths_.emplace_back(full_path);
        std::memcpy(&entry[0], &head_, 8);
        // The length field counts bytes, not units: H:\Mods\extra.dll has 17 units and is stored
        // as 34.
        auto len = static_cast<std::uint16_t>(2 * path.size());
        std::memcpy(&entry[0x48], &len, 2);
        auto buffer = reinterpret_cast<std::uintptr_t>(path.data());
        std::memcpy(&entry[0x50], &buffer, 8);
        auto self = reinterpret_cast<std::uintptr_t>(entry.data());
        // The first entry hangs on the head inside ldr_, and each later one on the first eight
        // bytes of the entry before it.
        unsigned char* link = entries_.size() == 1 ? &ldr_[0x10] : entries_[entries_.size() - 2].data();
        std::memcpy(link, &self, 8);
    }

private:
    std::vector<unsigned char> peb_;
    std::vector<unsigned char> ldr_;
    // Address of the list head inside ldr_, which every new tail entry points back to. It stays
    // valid because ldr_ is never resized.
    std::uintptr_t head_;
    std::deque<std::vector<unsigned char>> entries_;
    // A deque leaves its elements in place as it grows. The entries hold raw pointers into these
    // strings, and a short string keeps its units inside the object itself, so a vector that
    // reallocated would leave those pointers dangling.
    std::deque<std::u16string> paths_;
};

// Declares modules after win, so the fake PEB is withdrawn before the fake Windows goes away.
struct GameFolderSearch : ::testing::Test {
    testing::FakeWindows win;
    ModuleList modules;

    // The log, the cached result, the stored folder and GAME_IMAGE are process-wide, so they are
    // set afresh here and cleared again in TearDown. Otherwise one test's folder would answer the
    // next test's search.
    void SetUp() override {
        reset_log_for_test();
        reset_game_folder_for_test();
        reset_stored_game_folder_for_test();
        GAME_IMAGE.store(GAME_BASE);
        win.own_allocation_base = RUNTIME_BASE;
    }
    void TearDown() override {
        GAME_IMAGE.store(0);
        reset_game_folder_for_test();
        reset_stored_game_folder_for_test();
        reset_log_for_test();
    }

    std::u16string found() {
        GameFolder folder = find_game_folder();
        return std::u16string(folder.data(), folder.size());
    }
    // The candidates in the order the first pass asked about them.
    std::vector<std::u16string> candidates() const {
        // The first pass asks for marlinox.ini before the other markers, so each candidate yields
        // exactly one query with that ending, and cutting the name off leaves the folder. Queries
        // through the game's own functions are recorded elsewhere and do not show up here.
        std::vector<std::u16string> out;
        for (const std::u16string& q : win.attribute_queries) {
            constexpr std::u16string_view FIRST = u"marlinox.ini";
            // The size test comes first because the subtraction is unsigned and would wrap for a
            // shorter query.
            if (q.size() >= FIRST.size() && q.compare(q.size() - FIRST.size(), FIRST.size(), FIRST) == 0)
                out.push_back(q.substr(0, q.size() - FIRST.size()));
        }
        return out;
    }
    std::vector<std::string> log_lines() const {
        std::string text(log_early_copy().data(), log_early_copy().size());
        std::vector<std::string> lines;
        // Relies on each log line ending in a line feed. The prefix takes 11 bytes: six for
        // seconds, the point, three for milliseconds and a space.
        for (std::size_t at = 0; at < text.size();) {
            std::size_t end = text.find('\n', at);
            lines.push_back(text.substr(at + 11, end - at - 11));  // without the time prefix
            at = end + 1;
        }
        return lines;
    }
};

using Folders = std::vector<std::u16string>;

// Each source gets its own drive letter, so the expected list shows directly which source produced
// which candidate and no two of them fold together.
TEST_F(GameFolderSearch, candidates_come_from_module_paths_command_line_current_directory_then_loaded_modules) {
    win.module_paths[GAME_BASE] = u"D:\\Game\\game.exe";
    win.module_paths[0] = u"D:\\Launch\\host.exe";
    win.module_paths[RUNTIME_BASE] = u"D:\\Runtime\\amd_fidelityfx_loader_xbox.dll";
    win.module_paths_via_cell[GAME_BASE] = u"E:\\Mapped\\game.exe";
    win.command_line = u"\"F:\\Launcher\\run.exe\" --fast";
    win.current_directory = u"G:\\Work";
    modules.add(u"H:\\Mods\\extra.dll");
    EXPECT_EQ(found(), u"D:\\Game\\");  // no marker anywhere: the first candidate
    EXPECT_EQ(candidates(), (Folders{u"D:\\Game\\", u"D:\\Launch\\", u"D:\\Runtime\\", u"E:\\Mapped\\",
                                     u"F:\\Launcher\\", u"G:\\Work\\", u"H:\\Mods\\"}));
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{"game folder: none of 7 candidates holds marlinox.ini or its icons"});
}

TEST_F(GameFolderSearch, command_line_words_that_name_an_exe_give_its_folder) {
    // A word counts when it ends in .exe in any letter case and has a folder part. For an option,
    // the text after the last = is taken: --exe=D:\Games\X\GAME.EXE gives D:\Games\X\, while
    // --game= followed by a space gives nothing and the quoted path after it is a word of its own.
    struct Case {
        std::u16string line;
        Folders expected;
    } cases[] = {
        // A quoted launcher, an option ending in `=`, a quoted game executable.
        {u"\"C:\\Launcher\\launcher.exe\" --game= \"D:\\Games\\X\\game.exe\"", {u"C:\\Launcher\\", u"D:\\Games\\X\\"}},
        {u"\"C:\\Launcher\\launcher.exe\" --game=\"D:\\Games\\X\\game.exe\"", {u"C:\\Launcher\\", u"D:\\Games\\X\\"}},
        {u"launcher.exe --exe=D:\\Games\\X\\GAME.EXE", {u"D:\\Games\\X\\"}},
        {u"C:\\a\\x.exe\t \tD:\\b\\y.Exe", {u"C:\\a\\", u"D:\\b\\"}},
        {u"\"D:\\Game Folder\\game.exe\" -windowed", {u"D:\\Game Folder\\"}},
        {u"\"D:\\Open Quote\\game.exe", {u"D:\\Open Quote\\"}},
        {u"D:/games/x/game.exe", {u"D:/games/x/"}},
        {u"\"D:\\Game\\a.exe\" d:/game/b.exe", {u"D:\\Game\\"}},  // the same folder after folding
        {u"D:\\Game\\game.exe.bak D:\\Game\\notes.txt", {}},
        {u"D:\\Game\\game.exe= --x=", {}},  // nothing after the last `=`
        {u".exe x.EXE", {}},               // four units only; no folder in the path
        {u"D:\\x\\.EXE", {u"D:\\x\\"}},
        {u"", {}},
    };
    for (const Case& c : cases) {
        // Without this reset the second case would get the first case's cached folder and record
        // no queries.
        reset_game_folder_for_test();
        win.attribute_queries.clear();
        win.command_line = c.line;
        (void)found();
        EXPECT_EQ(candidates(), c.expected) << std::string(c.line.begin(), c.line.end());
    }
}

// A result that fills all 520 units may have been cut short, so it is dropped. The runtime path
// sits just under that limit: 11 units of folder start, 504 of filler and 4 of extension make 519.
// The host path is short enough but has no separator, so it names no folder.
TEST_F(GameFolderSearch, module_path_results_of_520_units_or_none_give_no_candidate) {
    win.module_paths[GAME_BASE] = u"D:\\" + std::u16string(600, u'x') + u"\\game.exe";  // cut at 520
    win.module_paths[0] = u"no_separator.exe";
    win.module_paths[RUNTIME_BASE] = u"D:\\Runtime\\" + std::u16string(519 - 11 - 4, u'r') + u".dll";  // 519 units
    (void)found();
    EXPECT_EQ(candidates(), (Folders{u"D:\\Runtime\\"}));
}

// Paths are set up for the runtime module and for the cell as well, so their absence from the
// result shows that the lookups were skipped, not that they came back empty.
TEST_F(GameFolderSearch, without_the_runtime_base_or_the_cell_those_lookups_are_skipped) {
    win.own_allocation_base = 0;
    win.module_paths[0] = u"D:\\Launch\\host.exe";
    win.module_paths[RUNTIME_BASE] = u"D:\\Runtime\\rt.dll";
    win.module_paths_via_cell[0] = u"E:\\Cell\\host.exe";
    win.unset(FILE_CELLS.get_module_file_name);
    (void)found();
    EXPECT_EQ(candidates(), (Folders{u"D:\\Launch\\"}));
}

TEST_F(GameFolderSearch, current_directory_gets_a_separator_and_system_folders_count_only_there) {
    win.current_directory = u"C:\\Windows\\System32";
    modules.add(u"C:\\WINDOWS\\System32\\kernel32.dll");
    modules.add(u"C:\\Windows\\user32.dll");
    modules.add(u"D:\\MyWindows\\mod.dll");                 // no `\windows\` in it
    modules.add(u"D:\\W\u0131ndows\\mod.dll");              // a dotless i is no `i`
    modules.add(u"D:\\Games\\windows\\mod.dll");
    modules.add(u"D:/Games/windows/slashes.dll");          // only backslashes make the system folder
    modules.add(u"bare.dll");
    (void)found();
    EXPECT_EQ(candidates(), (Folders{u"C:\\Windows\\System32\\", u"D:\\MyWindows\\", u"D:\\W\u0131ndows\\",
                                     u"D:/Games/windows/"}));
    win.attribute_queries.clear();
    reset_game_folder_for_test();
    // Already ends in a slash, so no backslash is added. The module list is still filled from
    // above, which is why only the front candidate is compared.
    win.current_directory = u"E:\\Game/";
    (void)found();
    EXPECT_EQ(candidates().front(), u"E:\\Game/");
}

TEST_F(GameFolderSearch, the_first_candidate_with_a_marker_wins_and_is_logged) {
    struct Case {
        std::vector<std::u16string> files;
        std::u16string expected;
        std::string line;
    } cases[] = {
        // The executable and the runtime in one folder that holds marlinox.ini.
        {{u"D:\\Game\\marlinox.ini"}, u"D:\\Game\\", "game folder: candidate 0 has marlinox.ini"},
        {{u"D:\\Game\\input_icons_marlinox.gfx", u"D:\\Game\\amd_fidelityfx_loader_xbox_original.dll"},
         u"D:\\Game\\",
         "game folder: candidate 0 has input_icons_marlinox.gfx"},
        {{u"E:\\Mods\\amd_fidelityfx_loader_xbox_original.dll"},
         u"E:\\Mods\\",
         "game folder: candidate 2 has amd_fidelityfx_loader_xbox_original.dll"},
        // The candidate order counts before the marker order.
        {{u"F:\\Work\\input_icons_marlinox.gfx", u"E:\\Mods\\marlinox.ini"},
         u"F:\\Work\\",
         "game folder: candidate 1 has input_icons_marlinox.gfx"},
    };
    win.module_paths[GAME_BASE] = u"D:\\Game\\game.exe";
    win.module_paths[RUNTIME_BASE] = u"d:/game/amd_fidelityfx_loader_xbox.dll";
    modules.add(u"E:\\Mods\\mod.dll");
    win.current_directory = u"F:\\Work\\";
    for (const Case& c : cases) {
        reset_log_for_test();
        reset_game_folder_for_test();
        win.files.clear();
        // Empty content is enough, since a marker counts by existing.
        for (const std::u16string& f : c.files) win.files[f] = "";
        EXPECT_EQ(found(), c.expected) << c.line;
        EXPECT_EQ(log_lines(), std::vector<std::string>{c.line});
    }
}

// The marker is invisible to the ordinary query, so the first pass finds nothing and the second
// pass, through the game's functions, finds it. Later file access must use the same functions to
// see that folder, so a hit there also replaces the runtime's slots.
TEST_F(GameFolderSearch, a_folder_only_the_games_file_functions_see_switches_the_runtime_to_them) {
    win.module_paths[0] = u"Z:\\launcher\\host.exe";
    win.current_directory = u"D:\\Game\\";
    win.game_only_files.insert(u"D:\\Game\\input_icons_marlinox.gfx");
    win.give_game_file_fns();
    EXPECT_EQ(found(), u"D:\\Game\\");
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{
                  "game folder: candidate 1 has input_icons_marlinox.gfx (through the game's file functions)"});
    // Slot FIRST_FILE_FN + i must pair with game function i, so both tables have to keep the same
    // order.
    for (unsigned i = 0; i < GAME_FILE_FN_COUNT; ++i)
        EXPECT_EQ(REQUIRED_WIN_FNS[FIRST_FILE_FN + i].address.load(), GAME_FILE_FNS[i].load());
}

// A folder seen only through the game's functions is of use only if all of them can be taken over.
// With one missing, the search falls back to the first candidate and leaves the slots as they
// were.
TEST_F(GameFolderSearch, without_all_six_game_file_functions_the_hidden_folder_is_passed_over) {
    win.module_paths[0] = u"Z:\\launcher\\host.exe";
    win.current_directory = u"D:\\Game\\";
    win.game_only_files.insert(u"D:\\Game\\marlinox.ini");
    win.give_game_file_fns(/*with_read_file=*/false);
    auto attributes_slot = required_address(RequiredFn::GetFileAttributesExW);
    EXPECT_EQ(found(), u"Z:\\launcher\\");
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{"game folder: none of 2 candidates holds marlinox.ini or its icons"});
    EXPECT_EQ(required_address(RequiredFn::GetFileAttributesExW), attributes_slot);
    // Three markers are asked for in Z:\launcher\, then marlinox.ini is found at once in D:\Game\,
    // which makes four queries.
    EXPECT_EQ(win.game_attribute_queries.size(), 4u);  // the walk went on to the hidden folder
}

TEST_F(GameFolderSearch, the_second_pass_runs_only_when_the_games_query_differs_from_the_slot) {
    win.current_directory = u"D:\\Game\\";
    win.give_game_file_fns();
    // Entry 5 is the attribute query. When it equals the runtime's slot, a second pass would only
    // repeat the first one's answers, so it is skipped.
    GAME_FILE_FNS[5].store(required_address(RequiredFn::GetFileAttributesExW));
    (void)found();
    EXPECT_TRUE(win.game_attribute_queries.empty());
    reset_game_folder_for_test();
    win.attribute_queries.clear();
    win.unset(RequiredFn::GetFileAttributesExW);  // the first pass finds nothing without the slot
    win.give_game_file_fns();
    win.game_only_files.insert(u"D:\\Game\\marlinox.ini");
    EXPECT_EQ(found(), u"D:\\Game\\");
    EXPECT_EQ(win.attribute_queries.size(), 0u);
}

TEST_F(GameFolderSearch, no_candidate_at_all_gives_an_empty_folder) {
    EXPECT_EQ(found(), u"");
    EXPECT_EQ(log_lines(),
              std::vector<std::string>{"game folder: none of 0 candidates holds marlinox.ini or its icons"});
}

// Both threads may arrive before a result exists, yet one candidate with its first marker present
// must cost a single query and a single log line. Deleting the file afterwards shows that later
// calls do not look again.
TEST_F(GameFolderSearch, the_folder_is_computed_once_and_later_callers_get_the_cache) {
    win.current_directory = u"D:\\Game\\";
    win.files[u"D:\\Game\\marlinox.ini"] = "";
    std::u16string first;
    std::thread other([&] { first = found(); });
    std::u16string second = found();
    other.join();
    EXPECT_EQ(first, u"D:\\Game\\");
    EXPECT_EQ(second, u"D:\\Game\\");
    win.files.clear();
    EXPECT_EQ(found(), u"D:\\Game\\");
    EXPECT_EQ(win.attribute_queries.size(), 1u);
    EXPECT_EQ(log_lines().size(), 1u);
}

TEST_F(GameFolderSearch, settling_moves_the_log_into_the_folder_and_stores_it_for_game_paths) {
    win.module_paths[GAME_BASE] = u"C:\\exe\\game.exe";
    win.current_directory = u"D:\\Game\\";
    win.files[u"D:\\Game\\marlinox.ini"] = "";
    start_log_clock();
    ASSERT_TRUE(open_first_log(u"C:\\exe\\marlinox.log"));
    log_line("banner");
    settle_game_folder();
    log_line("later");
    EXPECT_EQ(win.files[u"D:\\Game\\marlinox.log"],
              "     0.000 banner\n     0.000 game folder: candidate 1 has marlinox.ini\n     0.000 later\n");
    WidePath path = make_game_path("marlinox.ini");
    EXPECT_EQ(std::u16string(path.units().data(), path.size()), u"D:\\Game\\marlinox.ini");
}

// With no candidates the search returns an empty folder, and settling must not overwrite a folder
// stored earlier with it.
TEST_F(GameFolderSearch, settling_on_no_folder_stores_nothing) {
    store_game_folder(std::u16string(u"E:\\before\\"));
    settle_game_folder();
    WidePath path = make_game_path("marlinox.ini");
    EXPECT_EQ(std::u16string(path.units().data(), path.size()), u"E:\\before\\marlinox.ini");
}

}  // namespace
}  // namespace mx
