// Guarded reads under Wine against the real system: every state a page a
// game pointer leads to can be in, a guard page that keeps its guard for the
// game, reads running into an unreadable page, pages committed and released
// under concurrent reads, and the fall back to ReadProcessMemory when the
// handler cannot be registered.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/game/game_memory.h"
#include "host/process/tests_win/files/wine_system.h"
#include "host/game/tests_win/reads/pages.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

using wine::PAGE;
using wine::PageState;

// Each test puts pages into a known state through the wine helpers, calls read_game_memory on
// them, and checks the answer against the state and the bytes against the fill formula. A global
// environment fills the function slots and registers the handler before any test runs. Tests that
// need to see faults add a handler of their own and count through it; the racing test sets a
// mutator thread against reader threads instead. The fall back test swaps two cells for fakes and
// must empty them again before it registers the handler anew.
constexpr std::uint32_t MEM_COMMIT = 0x1000;
constexpr std::uint32_t MEM_FREE = 0x10000;
// A modifier bit on top of a base protection: a guarded read-write page is reported as 0x04 |
// 0x100 = 0x104.
constexpr std::uint32_t PAGE_GUARD = 0x100;

// The slots as the start fills them (the test program's imports are not the
// game's: what they lack comes from kernel32), and the handler registered.
class GuardedSystem : public ::testing::Environment {
public:
    void SetUp() override {
        std::uintptr_t exe = wine::process_image();
        bind_required_win_fns(exe);
        // Only slots still at zero are filled, so an address the binding found stays in place; the
        // binding therefore has to come first.
        for (RequiredWinFn& slot : REQUIRED_WIN_FNS)
            if (slot.address.load() == 0) slot.address.store(wine::kernel32_export(std::string(slot.name)));
        // A fatal failure in an environment's SetUp keeps googletest from running the tests at
        // all.
        ASSERT_TRUE(install_exception_handler());
    }
};

// The initializer registers the environment before main runs. googletest owns the object from then
// on, so it must not be deleted here.
const auto* const GUARDED = ::testing::AddGlobalTestEnvironment(new GuardedSystem);

// `page` is an index within the region, and the offset may run over into following pages: with
// page 0 and offset 4090, byte 6 is compared with offset 0 of page 1. A length of 0 is true.
bool same_as_filled(const unsigned char* got, std::size_t page, std::size_t offset, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i)
        if (got[i] != wine::fill_byte(page + (offset + i) / PAGE, (offset + i) % PAGE)) return false;
    return true;
}

const char* name_of(PageState s) {
    switch (s) {
        case PageState::Readable: return "readable";
        case PageState::ReadOnly: return "read-only";
        case PageState::NoAccess: return "no access";
        case PageState::Guard: return "guard";
        case PageState::ReservedOnly: return "reserved only";
    }
    return "?";
}

TEST(WineGuardedReads, each_kind_of_page_gives_its_answer_and_none_crashes) {
    struct Case {
        PageState state;
        bool ok;
    } cases[] = {
        {PageState::Readable, true},  {PageState::ReadOnly, true},      {PageState::NoAccess, false},
        {PageState::Guard, false},    {PageState::ReservedOnly, false},
    };
    for (const Case& c : cases) {
        wine::Region r = wine::commit_filled(1);
        ASSERT_NE(r.base, 0u);
        ASSERT_TRUE(wine::set_page(r.page(0), c.state)) << name_of(c.state);
        // The last length is a whole page, so `out` must hold at least 4096 bytes.
        for (std::size_t length : {1, 8, 64, 4096}) {
            unsigned char out[4096];
            EXPECT_EQ(read_game_memory(r.base, out, length), c.ok) << name_of(c.state) << " " << length;
            if (c.ok) {
                EXPECT_TRUE(same_as_filled(out, 0, 0, length)) << name_of(c.state) << " " << length;
            }
            // Armed again after each read, so that each length starts from a guarded page whatever
            // the read before did to it.
            if (c.state == PageState::Guard) {
                ASSERT_TRUE(wine::set_page(r.page(0), PageState::Guard));
            }
        }
        wine::free_region(r);
    }

    unsigned char out[64];
    wine::Region released = wine::commit_filled(1);
    ASSERT_TRUE(wine::release(released.base));
    // Confirms that the whole reservation is gone before the read; the region needs no free_region
    // afterwards.
    EXPECT_EQ(wine::query(released.base).state, MEM_FREE);
    EXPECT_FALSE(read_game_memory(released.base, out, 8)) << "released";
    // free_address promises at least 0x10000 free bytes, so the 64 bytes at +0x1230 stay inside
    // the unmapped range.
    const std::uintptr_t never = wine::free_address(0x100000000000);
    ASSERT_NE(never, 0u);
    EXPECT_FALSE(read_game_memory(never + 0x1230, out, 64)) << "never mapped";
}

TEST(WineGuardedReads, a_guard_page_keeps_its_guard_for_the_games_own_handler) {
    // Page 0 carries the guard. Page 1 only gives the handler in front something else to watch, so
    // that it passes the faults of page 0 on.
    wine::Region r = wine::commit_filled(2);
    ASSERT_NE(r.base, 0u);
    // The game's handlers: one in front of the runtime's, watching another
    // page, and one behind it watching this one.
    wine::reset_own_counts();
    wine::OwnHandler in_front = wine::add_own_handler(true, r.page(1));
    ASSERT_TRUE(wine::set_page(r.page(0), PageState::Guard));
    unsigned char out[16];
    EXPECT_FALSE(read_game_memory(r.page(0) + 100, out, 16));
    // Without the guard put back after the first read, this one would succeed and the count below
    // would be 1 instead of 2.
    EXPECT_FALSE(read_game_memory(r.page(0) + 200, out, 16)) << "the guard is back for the next read too";
    EXPECT_EQ(wine::own_faults_seen(), 2) << "the handler in front saw both faults and passed them on";
    wine::remove_own_handler(in_front);

    wine::PageInfo info = wine::query(r.page(0));
    EXPECT_EQ(info.state, MEM_COMMIT);
    EXPECT_EQ(info.protect, 0x04u | PAGE_GUARD) << "VirtualQuery still shows the guard";

    wine::reset_own_counts();
    // Registered last, it sees the fault only if the runtime's handler lets a plain touch pass.
    // The expected byte is 0 * 31 + 5 * 7 + 1 = 36.
    wine::OwnHandler behind = wine::add_own_handler(false, r.page(0));
    EXPECT_EQ(wine::touch(r.page(0) + 5), wine::fill_byte(0, 5));
    EXPECT_EQ(wine::own_guard_faults_taken(), 1) << "the game's plain touch still raised the guard exception";
    wine::remove_own_handler(behind);
    EXPECT_EQ(wine::query(r.page(0)).protect, 0x04u) << "the game's touch consumed the guard, as without us";
    // With the guard consumed, page 0 is an ordinary read-write page, and the same read that
    // failed above now succeeds.
    EXPECT_TRUE(read_game_memory(r.page(0) + 100, out, 16));
    EXPECT_TRUE(same_as_filled(out, 0, 100, 16));
    wine::free_region(r);
}

TEST(WineGuardedReads, a_read_that_runs_into_an_unreadable_page_is_false_and_one_that_ends_before_it_is_true) {
    struct Case {
        // Counted from the start of page 1, so a read is true exactly when from_boundary + length
        // <= 0. {-8, 8} ends on the last byte of page 0; {-7, 8} takes one byte of page 1 and
        // fails.
        std::ptrdiff_t from_boundary;
        std::size_t length;
        bool ok;
    } cases[] = {
        {-8, 8, true},  {-64, 64, true}, {-1, 1, true},  {-4096, 4096, true}, {-7, 8, false},
        {-8, 9, false}, {-1, 64, false}, {-32, 64, false}, {0, 8, false},
    };
    for (PageState second : {PageState::NoAccess, PageState::ReservedOnly, PageState::Guard}) {
        wine::Region r = wine::commit_filled(2);
        ASSERT_NE(r.base, 0u);
        for (const Case& c : cases) {
            // Set anew for each case, so that a guard is in place whatever the case before did.
            // Decommitting a page that is already decommitted succeeds too.
            ASSERT_TRUE(wine::set_page(r.page(1), second));
            unsigned char out[4096];
            // Bytes a read leaves unwritten then hold 0xEE, not the fill left over from the case
            // before.
            std::memset(out, 0xEE, sizeof out);
            const std::uintptr_t at = r.page(1) + c.from_boundary;
            EXPECT_EQ(read_game_memory(at, out, c.length), c.ok)
                << name_of(second) << " " << c.from_boundary << " " << c.length;
            if (c.ok) {
                EXPECT_TRUE(same_as_filled(out, 0, PAGE + c.from_boundary, c.length));
            }
        }
        // The last case, {0, 8}, starts on the guarded page itself, so this looks at the guard
        // right after a fault on it.
        if (second == PageState::Guard) {
            EXPECT_EQ(wine::query(r.page(1)).protect, 0x04u | PAGE_GUARD) << "the second page keeps its guard";
        }
        wine::free_region(r);
    }
}

// Four threads read while a fifth keeps committing, filling, decommitting,
// protecting and releasing the pages they read: every read is false or true
// with bytes the pages held (zero, or the fill written word by word).
// (No guard pages here: a guard put back after a fault may land on a page
// that the other thread has decommitted and committed again meanwhile.)
TEST(WineGuardedReads, reads_racing_commits_and_releases_are_true_with_the_right_bytes_or_false) {
    constexpr std::size_t PAGES = 4;
    // The low bits take the word's index in the region, at most 2047, which leaves the pattern
    // bits untouched. Word 0 of page 1 has index 512 and holds 0x5A5A000000000200.
    constexpr std::uint64_t PATTERN = 0x5A5A000000000000;
    const std::uintptr_t base = wine::reserve_at(0, PAGES * PAGE);
    ASSERT_NE(base, 0u);
    std::atomic<bool> stop{false};
    std::atomic<bool> lost{false};  // the address was taken by someone else after a release
    std::atomic<std::uint64_t> trues{0}, falses{0}, wrong{0}, rounds{0};

    std::thread mutator([&] {
        std::uintptr_t at = base;
        for (std::uint64_t round = 0; !stop.load(); ++round) {
            for (std::size_t p = 0; p < PAGES; ++p) {
                const std::uintptr_t page = at + p * PAGE;
                if (!wine::commit_page(page)) continue;
                auto* words = reinterpret_cast<volatile std::uint64_t*>(page);
                for (std::size_t i = 0; i < PAGE / 8; ++i) words[i] = PATTERN | (p * PAGE / 8 + i);
                // In odd rounds the filled pages lose their access before they are decommitted, so
                // readers meet protected pages as well as missing ones.
                if (round % 2 == 1) wine::set_page(page, PageState::NoAccess);
            }
            for (std::size_t p = 0; p < PAGES; ++p) wine::decommit_page(at + p * PAGE);
            // Rounds 7, 15, 23 and so on give up the reservation itself. Between the release and
            // the new reservation another allocation in the process can take the address.
            if (round % 8 == 7) {
                wine::release(at);
                if (wine::reserve_at(at, PAGES * PAGE) == 0) {
                    lost.store(true);
                    // Returns without the release at the end: the range is no longer this test's
                    // to free.
                    return;
                }
            }
            rounds.fetch_add(1);
        }
        wine::release(at);
    });
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&, t] {
            std::uint64_t words[8];
            for (std::uint64_t n = 0; !stop.load() && !lost.load(); ++n) {
                // The word index stays below 2040, so eight words end within the 2048 of the
                // region. It is also a multiple of 8, so a read never crosses a page. Reader 1
                // starts at index 1000, offset 8000, in page 1.
                const std::size_t offset = ((n * 8 + t * 1000) % (PAGES * PAGE / 8 - 8)) * 8;
                if (!read_game_memory(base + offset, words, sizeof words)) {
                    falses.fetch_add(1);
                    continue;
                }
                trues.fetch_add(1);
                for (std::size_t i = 0; i < 8; ++i) {
                    const std::uint64_t expected = PATTERN | (offset / 8 + i);
                    // Zero is a page committed but not yet filled at that word; any other value
                    // must carry the word's own index.
                    if (words[i] != 0 && words[i] != expected) wrong.fetch_add(1);
                }
            }
        });
    }
    while (rounds.load() < 400 && !lost.load()) wine::sleep_ms(5);
    stop.store(true);
    for (std::thread& t : readers) t.join();
    mutator.join();
    // Once the address is lost, its bytes may belong to another owner, so a mismatch proves
    // nothing.
    if (!lost.load()) {
        EXPECT_EQ(wrong.load(), 0u);
    }
    EXPECT_GT(falses.load(), 0u);
    EXPECT_GT(trues.load(), 0u) << "some reads met a committed page";
    std::printf("%llu rounds of the pages; %llu reads true, %llu false%s\n",
                static_cast<unsigned long long>(rounds.load()), static_cast<unsigned long long>(trues.load()),
                static_cast<unsigned long long>(falses.load()), lost.load() ? " (the address was taken)" : "");
}

// The system read, counted.
std::atomic<int> g_system_reads{0};
// Has the signature of ReadProcessMemory so that its address fits the cell. system_read calls the
// system directly and not through the cell, so this does not call itself.
win::Bool MX_WINAPI counted_system_read(win::Handle, const void* address, void* buffer, std::size_t n,
                                        std::size_t* done) {
    g_system_reads.fetch_add(1);
    return wine::system_read(reinterpret_cast<std::uintptr_t>(address), buffer, n, done) ? 1 : 0;
}
// AddVectoredExceptionHandler reports failure with a null handle, which this imitates.
void* MX_WINAPI refused_registration(std::uint32_t, win::VectoredHandler) { return nullptr; }

// Last: it leaves a second registration of the handler behind.
TEST(WineGuardedReadsZFallBack, a_handler_that_cannot_be_registered_leaves_reads_to_read_process_memory) {
    reset_write_watch_for_test();
    ADD_VECTORED_HANDLER_CELL.address.store(reinterpret_cast<std::uintptr_t>(&refused_registration));
    ASSERT_FALSE(install_exception_handler());
    MEMORY_READ_CELLS.read_process_memory.address.store(reinterpret_cast<std::uintptr_t>(&counted_system_read));

    int expected_calls = 0;
    for (PageState state : {PageState::Readable, PageState::NoAccess, PageState::Guard, PageState::ReservedOnly}) {
        wine::Region r = wine::commit_filled(1);
        ASSERT_TRUE(wine::set_page(r.page(0), state));
        unsigned char ours[64], theirs[64];
        std::size_t done = 0;
        // The reference answer: success counts only when all 64 bytes arrived. It bypasses the
        // counter.
        const bool system = wine::system_read(r.base, theirs, sizeof theirs, &done) && done == sizeof theirs;
        // The reference read may have used up the guard, so it is set again to give both reads the
        // same page.
        if (state == PageState::Guard) {
            ASSERT_TRUE(wine::set_page(r.page(0), PageState::Guard));
        }
        EXPECT_EQ(read_game_memory(r.base, ours, sizeof ours), system) << name_of(state);
        // One system read per call, failed ones included: the count goes 1, 2, 3, 4 over the four
        // states.
        EXPECT_EQ(g_system_reads.load(), ++expected_calls) << name_of(state);
        std::printf("ReadProcessMemory of 64 bytes of a %s page: %s, %zu bytes\n", name_of(state),
                    system ? "success" : "failure", done);
        wine::free_region(r);
    }

    MEMORY_READ_CELLS.read_process_memory.address.store(0);
    // The refusing fake has to leave the cell before the install, or the registration would be
    // refused again.
    ADD_VECTORED_HANDLER_CELL.address.store(0);
    EXPECT_TRUE(install_exception_handler());
}

}  // namespace
}  // namespace mx
