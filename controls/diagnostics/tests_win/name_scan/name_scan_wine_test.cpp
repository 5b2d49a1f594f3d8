// The name scan under Wine, against the real memory map of this process:
// started through the real CreateThread, it walks every region, finds a
// planted name in its 8-bit and UTF-16 copies as one entry counted twice,
// leaves guard and no-access pages alone (the guard stays set), finds every
// name of the runtime's own action table, and clears its flag when done.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "controls/config/actions.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/tests/text_lines.h"
#include "host/game/tests_win/reads/pages.h"
#include "host/game/write_watch.h"
#include "host/process/game_folder.h"
#include "host/process/heap.h"
#include "host/process/tests_win/files/wine_system.h"
#include "host/win/win_fns.h"

namespace mx::controls {
namespace {

using wine::PAGE;
using wine::PageState;

constexpr std::uint32_t PAGE_GUARD = 0x100;

class ScanSystem : public ::testing::Environment {
public:
    void SetUp() override {
        bind_required_win_fns(wine::process_image());
        for (RequiredWinFn& slot : REQUIRED_WIN_FNS)
            if (slot.address.load() == 0) slot.address.store(wine::kernel32_export(std::string(slot.name)));
        ASSERT_TRUE(install_exception_handler());
        install_heap_allocator();
    }
};

const auto* const SCAN_SYSTEM = ::testing::AddGlobalTestEnvironment(new ScanSystem);

// Written backwards at run time, so the name stands nowhere else in the
// process (no copy of it is made before the scan). Read through a volatile
// pointer: the compiler would otherwise fold the reversal into a forward copy
// in the program's constants.
void plant(std::uintptr_t at, const char* reversed, bool with_wide) {
    const volatile char* text = reversed;
    const std::size_t n = std::strlen(reversed);
    auto* bytes = reinterpret_cast<std::uint8_t*>(at);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<std::uint8_t>(text[n - 1 - i]);
        bytes[i] = c;
        if (with_wide) {
            bytes[0x400 + 2 * i] = c;
            bytes[0x400 + 2 * i + 1] = 0;
        }
    }
    bytes[n] = 0;
    if (with_wide) bytes[0x400 + 2 * n] = bytes[0x400 + 2 * n + 1] = 0;
}

std::string forward(const char* reversed) {
    const std::string text(reversed);
    return {text.rbegin(), text.rend()};
}

TEST(NameScanWine, a_scan_of_this_process_finds_the_planted_names_and_the_runtimes_table) {
    ASSERT_TRUE(wine::write_text(wine::exe_folder() + u"marlinox.ini", "[foot]\n"));  // the game folder's marker
    reset_game_folder_for_test();
    wine::remove_file(wine::exe_folder() + u"marlinox-names-1.txt");

    wine::Region region = wine::commit_filled(3);
    ASSERT_NE(region.base, 0u);
    const char* const SEEN = "ENIW_ENOTS_NACS_TUPNI";
    const char* const GUARDED = "DRAUG_NACS_TUPNI";
    const char* const CLOSED = "DESOLC_NACS_TUPNI";
    plant(region.page(0) + 0x10, SEEN, true);
    plant(region.page(1) + 0x10, GUARDED, false);
    plant(region.page(2) + 0x10, CLOSED, false);
    ASSERT_TRUE(wine::set_page(region.page(1), PageState::Guard));
    ASSERT_TRUE(wine::set_page(region.page(2), PageState::NoAccess));

    std::vector<config::ActionHash> table;
    for (config::ActionIndex i = 0; i < config::ACTION_COUNT; ++i) table.push_back(*config::lookup_action_hash(i));
    NAME_SCAN_RUNNING.store(1);
    EXPECT_EQ(start_name_scan(wine::process_image(), {table.data(), table.size()}).view(),
              "started (marlinox-names-*.txt when done)");
    for (int waited = 0; NAME_SCAN_RUNNING.load(std::memory_order_acquire) != 0 && waited < 120000; waited += 50)
        wine::sleep_ms(50);
    ASSERT_EQ(NAME_SCAN_RUNNING.load(), 0u) << "the scan did not end within two minutes";

    EXPECT_NE(wine::query(region.page(1)).protect & PAGE_GUARD, 0u) << "the guard page was touched";
    const std::vector<std::string> lines =
        testing::text_lines(wine::read_text(wine::exe_folder() + u"marlinox-names-1.txt"));
    ASSERT_FALSE(lines.empty());
    const std::string seen = forward(SEEN), guarded = forward(GUARDED), closed = forward(CLOSED);
    std::printf("%s\n", lines[0].c_str());
    EXPECT_EQ(lines[0].rfind("INPUT_ name scan 1: ", 0), 0u) << lines[0];

    int seen_lines = 0;
    bool without_names = false;
    for (const std::string& line : lines) {
        if (line.rfind(seen + " ", 0) == 0) {
            ++seen_lines;
            EXPECT_EQ(line.substr(line.rfind(' ')), " x2") << line;
        }
        EXPECT_NE(line.rfind(guarded + " ", 0), 0u) << "a name in a guard page";
        EXPECT_NE(line.rfind(closed + " ", 0), 0u) << "a name in a no-access page";
        if (line.rfind("== actions still without a name", 0) == 0) without_names = true;
        if (without_names && line.rfind("0x", 0) == 0) {
            const auto index = static_cast<config::ActionIndex>(std::stoul(line.substr(0, 5), nullptr, 16));
            EXPECT_EQ(config::lookup_action_name(index).view()[0], '#') << "a named row not found: " << line;
        }
    }
    EXPECT_EQ(seen_lines, 1);
    wine::free_region(region);
}

}  // namespace
}  // namespace mx::controls
