// Guarded reads as plain copies: the copy routine, the runtime's exception
// handler that turns a fault inside it into false, and the fall back to the
// system's read. A SIGSEGV handler stands in for Windows' exception dispatch:
// it hands the fault to the handler the runtime registered, as a vectored
// handler sees it, and resumes where that handler says.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/uio.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "host/game/game_memory.h"
#include "host/game/guarded_copy.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/tests/fake_exception.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

constexpr std::size_t PAGE = 4096;

// Windows as far as the registration and the dispatch of access violations go.
struct FakeDispatch {
    static inline void* registration_result = reinterpret_cast<void*>(0x1234);
    static inline std::vector<std::pair<std::uint32_t, win::VectoredHandler>> registered;
    static inline int unhandled = 0;

    static void* MX_WINAPI add(std::uint32_t first, win::VectoredHandler handler) {
        if (registration_result != nullptr) registered.emplace_back(first, handler);
        return registration_result;
    }

    static void on_segv(int, siginfo_t* info, void* raw) {
        auto* uc = static_cast<ucontext_t*>(raw);
        testing::FakeException e(win::EXCEPTION_ACCESS_VIOLATION,
                                 static_cast<std::uint64_t>(uc->uc_mcontext.gregs[REG_RIP]));
        e.record.parameter_count = 2;
        e.record.parameters[0] = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
        e.record.parameters[1] = reinterpret_cast<std::uint64_t>(info->si_addr);
        for (auto& [first, handler] : registered) {
            if (handler(&e.pointers) == win::EXCEPTION_CONTINUE_EXECUTION) {
                uc->uc_mcontext.gregs[REG_RIP] = static_cast<greg_t>(e.context.rip);
                return;
            }
        }
        // Nobody took it: the fault is fatal, as in the game.
        ++unhandled;
        signal(SIGSEGV, SIG_DFL);
    }
};

// ReadProcessMemory as the kernel does it.
struct FakeSystemRead {
    static inline int calls = 0;
    static win::Handle MX_WINAPI current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }
    static win::Bool MX_WINAPI read(win::Handle, const void* address, void* buffer, std::size_t n, std::size_t* done) {
        ++calls;
        iovec local{buffer, n};
        iovec remote{const_cast<void*>(address), n};
        ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        *done = got < 0 ? 0 : static_cast<std::size_t>(got);
        return got == static_cast<ssize_t>(n) ? 1 : 0;
    }
};

template <class Fn>
void put(LazyWinFn& cell, Fn fn) {
    cell.address.store(reinterpret_cast<std::uintptr_t>(fn));
}

struct GuardedReads : ::testing::Test {
    struct sigaction old_segv {};
    struct sigaction old_bus {};

    void SetUp() override {
        reset_write_watch_for_test();
        FakeDispatch::registration_result = reinterpret_cast<void*>(0x1234);
        FakeDispatch::registered.clear();
        FakeDispatch::unhandled = 0;
        FakeSystemRead::calls = 0;
        put(ADD_VECTORED_HANDLER_CELL, &FakeDispatch::add);
        put(MEMORY_READ_CELLS.get_current_process, &FakeSystemRead::current_process);
        put(MEMORY_READ_CELLS.read_process_memory, &FakeSystemRead::read);
        struct sigaction sa {};
        sa.sa_sigaction = &FakeDispatch::on_segv;
        sa.sa_flags = SA_SIGINFO;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGSEGV, &sa, &old_segv);
        sigaction(SIGBUS, &sa, &old_bus);
    }
    void TearDown() override {
        sigaction(SIGSEGV, &old_segv, nullptr);
        sigaction(SIGBUS, &old_bus, nullptr);
        reset_write_watch_for_test();
        ADD_VECTORED_HANDLER_CELL.address.store(0);
        reset_wrapper_cells_for_test();
        NATIVE_HOST.active.store(0);
    }
};

// Two pages: the first readable, the second `second` (PROT_NONE or unmapped).
struct TwoPages {
    unsigned char* base = nullptr;
    explicit TwoPages(bool unmap_second) {
        void* p = mmap(nullptr, 2 * PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = static_cast<unsigned char*>(p);
        for (std::size_t i = 0; i < PAGE; ++i) base[i] = static_cast<unsigned char>(i * 7 + 1);
        if (unmap_second)
            munmap(base + PAGE, PAGE);
        else
            mprotect(base + PAGE, PAGE, PROT_NONE);
    }
    ~TwoPages() { munmap(base, 2 * PAGE); }
    std::uint64_t at(std::ptrdiff_t from_boundary) const {
        return reinterpret_cast<std::uint64_t>(base + PAGE + from_boundary);
    }
};

TEST_F(GuardedReads, with_the_handler_registered_every_length_is_a_plain_copy_of_exactly_its_bytes) {
    ASSERT_TRUE(install_exception_handler());
    unsigned char source[160];
    for (std::size_t i = 0; i < sizeof source; ++i) source[i] = static_cast<unsigned char>(0xA0 ^ i);
    for (std::size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 24, 31, 32, 63, 64, 65, 100}) {
        for (std::size_t misalign : {0, 1, 3}) {
            unsigned char out[200];
            std::memset(out, 0xEE, sizeof out);
            ASSERT_TRUE(read_game_memory(reinterpret_cast<std::uint64_t>(source + misalign), out + 1, length));
            EXPECT_EQ(std::memcmp(out + 1, source + misalign, length), 0) << length << "+" << misalign;
            EXPECT_EQ(out[0], 0xEE) << length;
            EXPECT_EQ(out[1 + length], 0xEE) << "nothing written past the length " << length;
        }
    }
    EXPECT_EQ(FakeSystemRead::calls, 0);
}

TEST_F(GuardedReads, a_read_running_into_an_unreadable_page_is_false_and_one_ending_before_it_is_true) {
    ASSERT_TRUE(install_exception_handler());
    struct Case {
        std::ptrdiff_t from_boundary;
        std::size_t length;
        bool ok;
    } cases[] = {
        {-8, 8, true},       {-64, 64, true},   {-1, 1, true},   {-4096, 4096, true},
        {-3, 3, true},       {-7, 8, false},    {-8, 9, false},  {-17, 32, false},
        {-1, 2, false},      {0, 1, false},     {0, 64, false},  {100, 8, false},
        {-4000, 4096, false},
    };
    for (bool unmapped : {false, true}) {
        TwoPages pages(unmapped);
        for (const Case& c : cases) {
            unsigned char out[4096];
            EXPECT_EQ(read_game_memory(pages.at(c.from_boundary), out, c.length), c.ok)
                << (unmapped ? "unmapped " : "no access ") << c.from_boundary << " " << c.length;
            if (c.ok) {
                EXPECT_EQ(std::memcmp(out, pages.base + PAGE + c.from_boundary, c.length), 0);
            }
        }
    }
    EXPECT_EQ(FakeDispatch::unhandled, 0);
    EXPECT_EQ(FakeSystemRead::calls, 0);
    // A failed read leaves nothing behind: the next one works.
    std::uint64_t value = 0x55AA55AA55AA55AA;
    EXPECT_EQ(read_game<std::uint64_t>(reinterpret_cast<std::uint64_t>(&value)), value);
}

TEST_F(GuardedReads, the_range_test_comes_before_any_copy) {
    ASSERT_TRUE(install_exception_handler());
    char buffer[8];
    for (std::uint64_t address : {std::uint64_t{0}, std::uint64_t{0xFFFF}, std::uint64_t{0x800000000000},
                                  ~std::uint64_t{0}})
        EXPECT_FALSE(read_game_memory(address, buffer, 8)) << std::hex << address;
    EXPECT_FALSE(read_game_memory(reinterpret_cast<std::uint64_t>(buffer), buffer, 0));
    EXPECT_EQ(FakeSystemRead::calls, 0);
}

TEST_F(GuardedReads, without_the_handler_or_under_the_native_host_the_system_reads) {
    struct Case {
        const char* what;
        bool registration_refused;
        bool unbound;
        bool native;
    } cases[] = {
        {"registration refused", true, false, false},
        {"AddVectoredExceptionHandler unbound", false, true, false},
        {"native host, handler registered", false, false, true},
    };
    for (const Case& c : cases) {
        reset_write_watch_for_test();
        FakeSystemRead::calls = 0;
        FakeDispatch::registration_result = c.registration_refused ? nullptr : reinterpret_cast<void*>(0x1234);
        put(ADD_VECTORED_HANDLER_CELL, c.unbound ? nullptr : &FakeDispatch::add);
        NATIVE_HOST.active.store(c.native ? 1 : 0);
        EXPECT_EQ(install_exception_handler(), !c.registration_refused && !c.unbound) << c.what;
        std::uint64_t value = 42;
        EXPECT_EQ(read_game<std::uint64_t>(reinterpret_cast<std::uint64_t>(&value)), 42u) << c.what;
        TwoPages pages(false);
        unsigned char out[8];
        EXPECT_FALSE(read_game_memory(pages.at(-4), out, 8)) << c.what;
        EXPECT_EQ(FakeSystemRead::calls, 2) << c.what;
    }
    NATIVE_HOST.active.store(0);
}

TEST_F(GuardedReads, one_registration_first_in_the_chain_serves_reads_and_the_write_watch) {
    FakeDispatch::registration_result = nullptr;
    EXPECT_FALSE(install_exception_handler());
    EXPECT_FALSE(exception_handler_installed());
    FakeDispatch::registration_result = reinterpret_cast<void*>(0x1234);
    EXPECT_TRUE(install_exception_handler());  // tried again
    EXPECT_TRUE(install_exception_handler());
    ASSERT_EQ(FakeDispatch::registered.size(), 1u);
    EXPECT_EQ(FakeDispatch::registered[0].first, 1u);
    EXPECT_EQ(FakeDispatch::registered[0].second, &runtime_exception_handler);
}

// The handler itself, fed exception records as Windows delivers them.
struct Fault {
    const char* what;
    win::Dword code;
    std::uint64_t rip;
    std::uint64_t dr6;
    std::int32_t result;
    std::uint64_t rip_after;
};

// Every game pointer is followed only past this one test: its bounds are the
// rows a reader of a freed or foreign pointer would slip through.
TEST(GamePointers, are_plausible_from_the_lower_bound_on_and_below_the_end_when_aligned) {
    struct Row {
        const char* what;
        std::uint64_t p, alignment, lowest, end;
        bool plausible;
    };
    constexpr std::uint64_t LOW = LOWEST_GAME_ADDRESS, END = HIGHEST_GAME_ADDRESS;
    const Row rows[] = {
        {"null", 0, 4, LOW, END, false},
        {"the last aligned address below the range", 0xFFFC, 4, LOW, END, false},
        {"the lowest user address", 0x10000, 4, LOW, END, true},
        {"a misaligned one", 0x10002, 4, LOW, END, false},
        {"the last 4-aligned address of the range", 0x7FFFFFFFFFFC, 4, LOW, END, true},
        {"the byte before the end, unaligned", 0x7FFFFFFFFFFE, 1, LOW, END, true},
        {"the end itself, unaligned", 0x7FFFFFFFFFFF, 1, LOW, END, false},
        {"past the user range", 0x800000000000, 4, LOW, END, false},
        {"a raised lower bound refuses the lowest address", 0x10000, 8, LOW + 1, END, false},
        {"and takes the next aligned one", 0x10008, 8, LOW + 1, END, true},
        {"a narrower end taken as its last address plus one", 0x7FFFFFFF0000, 4, LOW, 0x7FFFFFFF0001, true},
        {"past that narrower end", 0x7FFFFFFF0004, 4, LOW, 0x7FFFFFFF0001, false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(plausible_game_pointer(r.p, r.alignment, r.lowest, r.end), r.plausible) << r.what;
    EXPECT_TRUE(plausible_game_pointer(0x10000)) << "4-aligned in the user range by default";
    EXPECT_FALSE(plausible_game_pointer(0x10001)) << "4-aligned in the user range by default";
}

TEST(RuntimeExceptionHandler, resumes_at_the_failure_exit_only_for_memory_faults_inside_the_copy) {
    const auto copy = reinterpret_cast<std::uint64_t>(&mx_guarded_copy);
    const auto fail = reinterpret_cast<std::uint64_t>(&mx_guarded_copy_fail);
    const auto elsewhere = reinterpret_cast<std::uint64_t>(&read_game_memory);
    const Fault cases[] = {
        {"access violation at the first load", 0xC0000005, copy + 4, 0, -1, fail},
        {"access violation at the last load", 0xC0000005, fail - 8, 0, -1, fail},
        {"guard page inside", 0x80000001, copy + 4, 0, -1, fail},
        {"in-page error inside", 0xC0000006, copy + 4, 0, -1, fail},
        {"access violation elsewhere", 0xC0000005, elsewhere, 0, 0, elsewhere},
        {"access violation at the failure exit", 0xC0000005, fail, 0, 0, fail},
        {"access violation just before the copy", 0xC0000005, copy - 1, 0, 0, copy - 1},
        {"breakpoint inside", 0x80000003, copy + 4, 0, 0, copy + 4},
        {"illegal instruction inside", 0xC000001D, copy + 4, 0, 0, copy + 4},
        {"divide by zero inside", 0xC0000094, copy + 4, 0, 0, copy + 4},
        {"a debugger's single step inside", 0x80000004, copy + 4, 0x4000, 0, copy + 4},
        {"a write-watch hit inside", 0x80000004, copy + 4, 0x1, -1, copy + 4},
    };
    for (const Fault& c : cases) {
        reset_write_watch_for_test();
        testing::FakeException e(c.code, c.rip, c.dr6);
        EXPECT_EQ(runtime_exception_handler(&e.pointers), c.result) << c.what;
        EXPECT_EQ(e.context.rip, c.rip_after) << c.what;
    }
    EXPECT_EQ(WATCH_HITS.count.load(), 1u);  // the last case
    reset_write_watch_for_test();
    win::ExceptionRecord record{};
    record.code = win::EXCEPTION_ACCESS_VIOLATION;
    win::ThreadContext ctx{};
    win::ExceptionPointers no_context{&record, nullptr};
    win::ExceptionPointers no_record{nullptr, &ctx};
    EXPECT_EQ(runtime_exception_handler(&no_context), 0);
    EXPECT_EQ(runtime_exception_handler(&no_record), 0);
    EXPECT_EQ(runtime_exception_handler(nullptr), 0);
}

// VirtualQuery and VirtualProtect for the guard's return.
struct FakeProtection {
    static inline native::MemoryBasicInformation answer{};
    static inline std::size_t answer_size = sizeof(native::MemoryBasicInformation);
    static inline std::vector<std::uint64_t> queried;
    static inline std::vector<std::vector<std::uint64_t>> protected_calls;  // address, size, protection

    static std::size_t MX_WINAPI query(const void* address, void* info, std::size_t) {
        queried.push_back(reinterpret_cast<std::uint64_t>(address));
        std::memcpy(info, &answer, sizeof answer);
        return answer_size;
    }
    static win::Bool MX_WINAPI protect(void* address, std::size_t size, win::Dword protection, win::Dword* old) {
        protected_calls.push_back({reinterpret_cast<std::uint64_t>(address), size, protection});
        *old = answer.protect;
        return 1;
    }
};

TEST(RuntimeExceptionHandler, a_guard_page_fault_inside_the_copy_gives_the_page_its_guard_back) {
    struct Case {
        const char* what;
        win::Dword code;
        win::Dword parameters;
        std::uint32_t state;
        std::uint32_t protect;
        std::size_t answer_size;
        std::vector<std::vector<std::uint64_t>> expected;
    };
    constexpr std::uint64_t ADDRESS = 0x7FF612345678;
    const Case cases[] = {
        {"read-write guard page", 0x80000001, 2, 0x1000, 0x04, 48, {{0x7FF612345000, 1, 0x104}}},
        {"read-only guard page", 0x80000001, 2, 0x1000, 0x02, 48, {{0x7FF612345000, 1, 0x102}}},
        {"guard already back", 0x80000001, 2, 0x1000, 0x104, 48, {}},
        {"not committed any more", 0x80000001, 2, 0x10000, 0x01, 48, {}},
        {"the query fails", 0x80000001, 2, 0x1000, 0x04, 0, {}},
        {"no faulting address", 0x80000001, 0, 0x1000, 0x04, 48, {}},
        {"an access violation", 0xC0000005, 2, 0x1000, 0x04, 48, {}},
    };
    const std::uint64_t query_slot = required_address(RequiredFn::VirtualQuery);
    const std::uint64_t protect_slot = required_address(RequiredFn::VirtualProtect);
    REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::VirtualQuery)].address.store(
        reinterpret_cast<std::uint64_t>(&FakeProtection::query));
    REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::VirtualProtect)].address.store(
        reinterpret_cast<std::uint64_t>(&FakeProtection::protect));
    for (const Case& c : cases) {
        FakeProtection::answer = {};
        FakeProtection::answer.state = c.state;
        FakeProtection::answer.protect = c.protect;
        FakeProtection::answer_size = c.answer_size;
        FakeProtection::protected_calls.clear();
        testing::FakeException e(c.code, reinterpret_cast<std::uint64_t>(&mx_guarded_copy) + 4);
        e.record.parameter_count = c.parameters;
        e.record.parameters[1] = ADDRESS;
        EXPECT_EQ(runtime_exception_handler(&e.pointers), -1) << c.what;
        EXPECT_EQ(FakeProtection::protected_calls, c.expected) << c.what;
    }
    REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::VirtualQuery)].address.store(query_slot);
    REQUIRED_WIN_FNS[static_cast<unsigned>(RequiredFn::VirtualProtect)].address.store(protect_slot);
}

TEST_F(GuardedReads, blocks_read_together_answer_each_as_alone_on_every_path_and_the_tally_counts_them) {
    struct Case {
        const char* what;
        bool handler;
        bool native;
    } cases[] = {
        {"plain copies", true, false},
        {"the system's read", false, false},
        {"the native host's read", false, true},
    };
    for (const Case& c : cases) {
        reset_write_watch_for_test();
        put(ADD_VECTORED_HANDLER_CELL, c.handler ? &FakeDispatch::add : nullptr);
        EXPECT_EQ(install_exception_handler(), c.handler) << c.what;
        NATIVE_HOST.active.store(c.native ? 1 : 0);
        TwoPages pages(false);
        std::uint64_t out[5] = {};
        ReadBlock blocks[] = {
            {pages.at(-16), &out[0], 8, false},
            {0xFFFF, &out[1], 8, false},           // below the user range: no read
            {pages.at(-4), &out[2], 8, false},     // runs into the unreadable page
            {pages.at(-8), &out[3], 8, false},
            {pages.at(-8), &out[4], 0, false},     // empty: no read
        };
        const std::uint64_t before = read_tally();
        const std::uint64_t failed_before = failed_read_tally();
        arm_read_tally(true);
        read_game_blocks(blocks, 5);
        arm_read_tally(false);
        EXPECT_EQ(read_tally() - before, 3u) << c.what;
        EXPECT_EQ(failed_read_tally() - failed_before, 1u) << c.what << ": the block that runs into the page";
        const bool expected[] = {true, false, false, true, false};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(blocks[i].ok, expected[i]) << c.what << " " << i;
        EXPECT_EQ(std::memcmp(&out[0], pages.base + PAGE - 16, 8), 0) << c.what;
        EXPECT_EQ(std::memcmp(&out[3], pages.base + PAGE - 8, 8), 0) << c.what;
        // Unarmed, reads are not counted.
        const std::uint64_t unarmed = read_tally();
        const std::uint64_t failed_unarmed = failed_read_tally();
        read_game_blocks(blocks, 5);
        EXPECT_EQ(read_tally(), unarmed) << c.what;
        EXPECT_EQ(failed_read_tally(), failed_unarmed) << c.what;
    }
    NATIVE_HOST.active.store(0);
    EXPECT_EQ(FakeDispatch::unhandled, 0);
}

}  // namespace
}  // namespace mx
