#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "base/format.h"
#include "host/game/jump_stubs.h"
#include "host/process/log.h"
#include "host/game/patching.h"
#include "host/tests/fake_threads.h"
#include "host/tests/fake_win.h"
#include "standin/host/fake_image.h"

namespace mx {
namespace {

using standin::FakeImage;
using testing::FakeThreads;
using testing::FakeWindows;

// The fake game's code, mapped low so that the test's own functions lie far
// beyond a rel32 branch. Functions (with unwind entries) sit between 0xCC
// padding; each caller is `sub rsp, 28h; call <target>; add rsp, 28h; ret`.
constexpr std::uint32_t IMAGE_SIZE = 0x100000;
constexpr std::uint32_t CODE_RVA = 0x10000;
constexpr std::uint32_t CODE_END = 0x14000;
constexpr std::uint32_t PDATA_RVA = 0x8000;

constexpr std::uint32_t SITE_A = 0x10008;  // displacement inside the word at 0x10008
constexpr std::uint32_t SITE_B = 0x10044;  // displacement across the words at 0x10040 and 0x10048
constexpr std::uint32_t SITE_C = 0x10088;
constexpr std::uint32_t JUMP_SITE = 0x100C8;  // `jmp <target>`, a tail call
constexpr std::uint32_t STOCK = 0x12000;     // returns 7
constexpr std::uint32_t OTHER = 0x12040;     // returns 5: another program's replacement
constexpr std::uint32_t NEAR = 0x12080;      // returns 9: a replacement within reach
constexpr std::uint32_t FIRST_GAP = 0x10012;  // after caller A

constexpr std::uint32_t CALLER_SIZE = 14;
constexpr std::uint32_t VALUE_FN_SIZE = 6;

using GameFn = int(__attribute__((ms_abi)) *)();

constinit std::uintptr_t g_image = 0;

// The far replacement: it still calls the game's stock function.
int __attribute__((ms_abi)) far_replacement() {
    return 100 + reinterpret_cast<GameFn>(g_image + STOCK)();
}

struct Protect {
    std::uintptr_t address;
    std::size_t size;
    win::Dword protection;
};

struct CodeMemory {
    std::vector<Protect> protects;
    std::vector<std::pair<std::uintptr_t, std::size_t>> flushes;
    bool refuse = false;
    static inline CodeMemory* current = nullptr;

    static win::Bool MX_WINAPI virtual_protect(void* address, std::size_t size, win::Dword protect,
                                               win::Dword* old) {
        if (current->refuse) return 0;
        current->protects.push_back({reinterpret_cast<std::uintptr_t>(address), size, protect});
        if (FakeThreads::current != nullptr) FakeThreads::current->note("protect " + std::to_string(protect));
        *old = 0x20;  // PAGE_EXECUTE_READ
        return 1;
    }
    static win::Bool MX_WINAPI flush(win::Handle process, const void* address, std::size_t size) {
        EXPECT_EQ(process, win::invalid_handle());
        current->flushes.emplace_back(reinterpret_cast<std::uintptr_t>(address), size);
        return 1;
    }
    static win::Handle MX_WINAPI current_process() { return win::invalid_handle(); }

    CodeMemory() {
        current = this;
        FakeWindows::set(RequiredFn::VirtualProtect, &virtual_protect);
        FakeWindows::set(RequiredFn::FlushInstructionCache, &flush);
        FakeWindows::set(RequiredFn::GetCurrentProcess, &current_process);
    }
    ~CodeMemory() { current = nullptr; }
};

struct Patching : ::testing::Test {
    FakeWindows win;
    CodeMemory memory;
    FakeThreads threads;
    FakeImage image = map_low();
    std::uintptr_t base = image.base();
    std::vector<std::pair<std::uint32_t, std::uint32_t>> functions;

    static FakeImage map_low() {
        for (std::uintptr_t at = standin::LOW_IMAGE_ADDRESS; at < 0x80000000; at += 0x10000000) {
            if (auto mapped = FakeImage::map(at, IMAGE_SIZE)) return std::move(*mapped);
        }
        ADD_FAILURE() << "no low address for the fake image";
        std::abort();
    }

    void SetUp() override {
        reset_log_for_test();
        reset_jump_stubs_for_test();
        g_image = base;
        image.place_pe_headers({.size_of_image = IMAGE_SIZE});
        std::memset(image.at(CODE_RVA), 0xCC, CODE_END - CODE_RVA);
        threads.threads = {{FakeThreads::OWN_THREAD, FakeThreads::OWN_PROCESS}};
        caller(SITE_A, STOCK);
        caller(SITE_B, STOCK);
        caller(SITE_C, STOCK);
        branch(JUMP_SITE, 0xE9, STOCK);
        add_function(JUMP_SITE, 5);
        value_fn(STOCK, 7);
        value_fn(OTHER, 5);
        value_fn(NEAR, 9);
        write_pdata();
        ASSERT_FALSE(in_branch_reach(base + SITE_A, far()));
    }
    void TearDown() override {
        reset_log_for_test();
        reset_jump_stubs_for_test();
    }

    static std::uintptr_t far() { return reinterpret_cast<std::uintptr_t>(&far_replacement); }

    void add_function(std::uint32_t begin, std::uint32_t size) { functions.emplace_back(begin, begin + size); }
    void branch(std::uint32_t site, std::uint8_t opcode, std::uint32_t target) {
        image.place<std::uint8_t>(site, opcode);
        image.place<std::int32_t>(site + 1, static_cast<std::int32_t>(target - (site + 5)));
    }
    void caller(std::uint32_t site, std::uint32_t target) {
        const std::uint8_t frame[] = {0x48, 0x83, 0xEC, 0x28};
        const std::uint8_t tail[] = {0x48, 0x83, 0xC4, 0x28, 0xC3};
        image.place_bytes(site - 4, frame);
        branch(site, 0xE8, target);
        image.place_bytes(site + 5, tail);
        add_function(site - 4, CALLER_SIZE);
    }
    void value_fn(std::uint32_t rva, std::int32_t value) {
        image.place<std::uint8_t>(rva, 0xB8);  // mov eax, imm32
        image.place<std::int32_t>(rva + 1, value);
        image.place<std::uint8_t>(rva + 5, 0xC3);
        add_function(rva, VALUE_FN_SIZE);
    }
    void write_pdata() {
        std::sort(functions.begin(), functions.end());
        std::uint32_t at = PDATA_RVA;
        for (auto [begin, end] : functions) {
            image.place<std::uint32_t>(at, begin);
            image.place<std::uint32_t>(at + 4, end);
            image.place<std::uint32_t>(at + 8, 0);
            at += 12;
        }
        set_exception_directory(PDATA_RVA, at - PDATA_RVA);
    }
    void set_exception_directory(std::uint32_t rva, std::uint32_t size) {
        std::uint32_t dir = standin::PE_NT_HEADER_OFFSET + 24 + 112 + 8 * 3;
        image.place<std::uint32_t>(dir, rva);
        image.place<std::uint32_t>(dir + 4, size);
    }

    int run(std::uint32_t function_rva) { return reinterpret_cast<GameFn>(base + function_rva)(); }
    int run_caller(std::uint32_t site) { return run(site - 4); }
    std::uintptr_t target_of(std::uint32_t site) {
        return base + site + 5 + static_cast<std::intptr_t>(image.read<std::int32_t>(site + 1));
    }
    std::vector<std::uint8_t> code() const { return {image.at(CODE_RVA), image.at(CODE_END)}; }

    // The log's lines without their time prefixes.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& line : win.debugger) out.push_back(line.substr(11, line.size() - 12));
        return out;
    }
    std::string stub_line(std::uintptr_t destination, std::uintptr_t stub) const {
        return std::string(format("hook: {:#x} is out of a call's reach; through a jump at {:#x} in the game's code",
                                  destination, stub)
                               .view());
    }
    template <class... Args>
    static std::string text(FormatString<Args...> pattern, const Args&... args) {
        return std::string(format(pattern, args...).view());
    }
};

TEST_F(Patching, a_near_replacement_needs_no_stub_and_logs_nothing) {
    EXPECT_EQ(run_caller(SITE_A), 7);
    ASSERT_TRUE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
    EXPECT_EQ(target_of(SITE_A), base + NEAR);
    EXPECT_EQ(run_caller(SITE_A), 9);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(image.read<std::uint8_t>(FIRST_GAP), 0xCC);
}

TEST_F(Patching, a_far_replacement_is_reached_through_a_stub_in_the_first_padding_gap) {
    ASSERT_TRUE(hook_call_site(base, SITE_A, STOCK, far()));
    const std::uintptr_t stub = base + FIRST_GAP;
    EXPECT_EQ(target_of(SITE_A), stub);
    auto expected = standin::jump_stub(far());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), image.at(FIRST_GAP)));
    EXPECT_EQ(run_caller(SITE_A), 107);  // the replacement ran and called the stock function
    EXPECT_EQ(lines(), std::vector<std::string>{stub_line(far(), stub)});
}

TEST_F(Patching, two_sites_to_one_far_replacement_share_one_stub) {
    ASSERT_TRUE(hook_call_site(base, SITE_A, STOCK, far()));
    ASSERT_TRUE(hook_call_site(base, SITE_C, STOCK, far()));
    EXPECT_EQ(target_of(SITE_C), target_of(SITE_A));
    EXPECT_EQ(run_caller(SITE_C), 107);
    EXPECT_EQ(lines().size(), 1u);
}

TEST_F(Patching, a_stub_goes_into_a_gap_of_at_least_14_padding_bytes_and_each_gap_is_offered_once) {
    functions.clear();
    std::memset(image.at(0x20000), 0xCC, 0x100);
    // Gaps of 13 bytes, 20 bytes with one that is no padding, 30 bytes (room
    // for two stubs) and exactly 14.
    std::uint32_t at = 0x20000;
    std::vector<std::uint32_t> gaps;
    for (std::uint32_t gap : {13u, 20u, 30u, 14u}) {
        add_function(at, 1);
        gaps.push_back(at + 1);
        at += 1 + gap;
    }
    add_function(at, 1);
    image.place<std::uint8_t>(gaps[1] + 9, 0x90);
    write_pdata();

    EXPECT_EQ(place_jump_stub(base, base + SITE_A, 0x7F0000001000), base + gaps[2]);
    EXPECT_EQ(place_jump_stub(base, base + SITE_A, 0x7F0000002000), base + gaps[3]);
    EXPECT_EQ(place_jump_stub(base, base + SITE_A, 0x7F0000003000), std::nullopt);
    EXPECT_EQ(place_jump_stub(base, base + SITE_A, 0x7F0000001000), base + gaps[2]);  // kept
    EXPECT_EQ(place_jump_stub(base, base + SITE_A, base + NEAR), base + NEAR);       // in reach: no stub
}

TEST_F(Patching, the_65th_far_destination_finds_no_stub_and_the_site_is_left_alone) {
    for (std::uint32_t i = 0; i < 70; ++i) add_function(0x20000 + 32 * i, 1);
    std::memset(image.at(0x20000), 0xCC, 32 * 70);
    write_pdata();
    for (std::uint64_t i = 0; i < JUMP_STUB_LIMIT; ++i)
        ASSERT_TRUE(place_jump_stub(base, base + SITE_A, 0x7F0000000000 + 16 * i).has_value()) << i;
    const std::vector<std::uint8_t> before = code();

    EXPECT_FALSE(hook_call_site(base, SITE_A, STOCK, far()));
    EXPECT_EQ(lines().back(),
              text("hook: {:#x} is out of reach of site {:#x} and no jump stub could be placed; left alone", far(),
                   0x140000000 + SITE_A));
    const HookSite sites[] = {{base + NEAR, SITE_C, STOCK}, {far(), SITE_A, STOCK}};
    auto result = hook_call_sites(base, IMAGE_SIZE, sites);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(),
              text("replacement {:#x} out of reach of {:#x}, and no jump stub could be placed", far(), base + SITE_A));
    EXPECT_EQ(code(), before);
}

TEST_F(Patching, without_an_exception_directory_no_far_replacement_is_placed) {
    const struct {
        std::uint32_t rva, size;
    } directories[] = {{0, 0}, {0, 0x1000}, {PDATA_RVA, 12}, {PDATA_RVA, 23}};
    for (auto dir : directories) {
        set_exception_directory(dir.rva, dir.size);
        EXPECT_FALSE(hook_call_site(base, SITE_A, STOCK, far())) << dir.rva << " " << dir.size;
        EXPECT_EQ(target_of(SITE_A), base + STOCK);
    }
    EXPECT_TRUE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
}

TEST_F(Patching, hook_call_site_refuses_a_site_that_is_not_the_stock_call) {
    branch(SITE_C, 0xE8, OTHER);  // another program's redirect
    const std::vector<std::uint8_t> before = code();
    for (std::uint32_t site : {SITE_C, JUMP_SITE}) {
        EXPECT_FALSE(hook_call_site(base, site, STOCK, base + NEAR));
        EXPECT_EQ(lines().back(), text("hook: site {:#x} is not the stock call to {:#x}; left alone",
                                       0x140000000 + site, 0x140000000 + STOCK));
    }
    EXPECT_EQ(code(), before);
    EXPECT_TRUE(memory.protects.empty());
}

TEST_F(Patching, hook_call_site_logs_a_missing_or_refusing_virtual_protect) {
    memory.refuse = true;
    EXPECT_FALSE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
    EXPECT_EQ(lines().back(), text("hook: VirtualProtect refused site {:#x}", 0x140000000 + SITE_A));
    FakeWindows::unset(RequiredFn::VirtualProtect);
    EXPECT_FALSE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
    EXPECT_EQ(lines().back(), text("hook: no VirtualProtect; site {:#x} left alone", 0x140000000 + SITE_A));
    EXPECT_EQ(target_of(SITE_A), base + STOCK);
}

TEST_F(Patching, a_site_is_written_under_lifted_protection_and_its_instructions_flushed) {
    ASSERT_TRUE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
    ASSERT_EQ(memory.protects.size(), 2u);
    EXPECT_EQ(memory.protects[0].address, base + SITE_A);
    EXPECT_EQ(memory.protects[0].size, 5u);
    EXPECT_EQ(memory.protects[0].protection, 0x40u);  // PAGE_EXECUTE_READWRITE
    EXPECT_EQ(memory.protects[1].protection, 0x20u);  // the old protection again
    EXPECT_EQ(memory.flushes, (std::vector<std::pair<std::uintptr_t, std::size_t>>{{base + SITE_A, 5}}));
}

TEST_F(Patching, hook_call_sites_takes_over_a_foreign_redirect_and_counts_it) {
    branch(SITE_C, 0xE8, OTHER);
    const HookSite sites[] = {{far(), SITE_A, STOCK}, {far(), SITE_C, STOCK}};
    auto result = hook_call_sites(base, IMAGE_SIZE, sites);
    ASSERT_TRUE(result.ok()) << result.error().text();
    EXPECT_EQ(result.value().taken_over, 1u);
    EXPECT_EQ(run_caller(SITE_A), 107);
    EXPECT_EQ(run_caller(SITE_C), 107);
}

TEST_F(Patching, a_table_with_one_bad_site_writes_nothing) {
    branch(SITE_C, 0xE8, OTHER);            // not stock: only hook_branch_sites refuses it
    image.place<std::uint8_t>(SITE_B, 0x90);  // no call at all
    const std::uint32_t beyond = IMAGE_SIZE - 4;
    struct Case {
        std::vector<HookSite> calls;
        std::vector<HookSite> jumps;
        bool branch_sites;
        std::string error;
    };
    const std::uint64_t game = 0x140000000;
    const Case cases[] = {
        {{{far(), SITE_A, STOCK}, {far(), SITE_B, STOCK}}, {}, false, text("site {:#x} is no call", base + SITE_B)},
        {{{far(), SITE_A, STOCK}, {far(), beyond, STOCK}}, {}, false,
         text("site {:#x} outside the image", base + beyond)},
        {{{far(), SITE_A, STOCK}, {far(), SITE_C, STOCK}}, {}, true,
         text("site {:#x} is not the stock call to {:#x}", game + SITE_C, game + STOCK)},
        {{{far(), SITE_A, STOCK}}, {{far(), SITE_A, STOCK}}, true,
         text("site {:#x} is not the stock jmp to {:#x}", game + SITE_A, game + STOCK)},
        {{{far(), SITE_A, STOCK}}, {{far(), beyond, STOCK}}, true, text("site {:#x} outside the image", base + beyond)},
        {{{far(), SITE_A, STOCK}, {far(), SITE_B, STOCK}}, {}, true,
         text("site {:#x} is not the stock call to {:#x}", game + SITE_B, game + STOCK)},
    };
    const std::vector<std::uint8_t> before = code();
    for (const Case& c : cases) {
        std::optional<std::string> error;
        if (c.branch_sites) {
            auto result = hook_branch_sites(base, IMAGE_SIZE, c.calls, c.jumps);
            if (!result.ok()) error = std::string(result.error().text());
        } else {
            auto result = hook_call_sites(base, IMAGE_SIZE, c.calls);
            if (!result.ok()) error = std::string(result.error().text());
        }
        EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(code(), before);
    EXPECT_TRUE(memory.protects.empty());
    EXPECT_TRUE(lines().empty());  // not even a stub was placed
}

TEST_F(Patching, a_second_install_reports_already_redirected_and_writes_nothing) {
    const HookSite calls[] = {{far(), SITE_A, STOCK}, {far(), SITE_C, STOCK}};
    const HookSite jumps[] = {{far(), JUMP_SITE, STOCK}};
    auto first = hook_branch_sites(base, IMAGE_SIZE, calls, jumps);
    ASSERT_TRUE(first.ok()) << first.error().text();
    EXPECT_FALSE(first.value().already_ours);
    EXPECT_EQ(image.read<std::uint8_t>(JUMP_SITE), 0xE9);  // a jump stays a jump
    EXPECT_EQ(run(JUMP_SITE), 107);
    EXPECT_EQ(run_caller(SITE_C), 107);

    const std::vector<std::uint8_t> before = code();
    memory.protects.clear();
    auto second = hook_branch_sites(base, IMAGE_SIZE, calls, jumps);
    ASSERT_TRUE(second.ok()) << second.error().text();
    EXPECT_TRUE(second.value().already_ours);
    auto again = hook_call_sites(base, IMAGE_SIZE, calls);
    ASSERT_TRUE(again.ok()) << again.error().text();
    EXPECT_EQ(again.value().taken_over, 0u);
    EXPECT_EQ(code(), before);
    EXPECT_TRUE(memory.protects.empty());

    auto none = hook_branch_sites(base, IMAGE_SIZE, {}, {});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(none.value().already_ours);
}

TEST_F(Patching, a_refused_write_names_the_site) {
    memory.refuse = true;
    const HookSite sites[] = {{base + NEAR, SITE_A, STOCK}};
    auto calls = hook_call_sites(base, IMAGE_SIZE, sites);
    ASSERT_FALSE(calls.ok());
    EXPECT_EQ(calls.error().text(), text("could not write the branch at {:#x}", base + SITE_A));
    auto branches = hook_branch_sites(base, IMAGE_SIZE, sites, {});
    ASSERT_FALSE(branches.ok());
    EXPECT_EQ(branches.error().text(), text("could not write the branch at {:#x}", base + SITE_A));
}

TEST_F(Patching, a_site_within_one_word_is_written_while_other_threads_run) {
    threads.threads.push_back({2, FakeThreads::OWN_PROCESS});
    ASSERT_TRUE(hook_call_site(base, SITE_A, STOCK, base + NEAR));
    for (const std::string& e : threads.events) EXPECT_EQ(e.rfind("suspend", 0), std::string::npos) << e;
    EXPECT_EQ(run_caller(SITE_A), 9);
}

TEST_F(Patching, a_site_across_two_words_is_written_while_the_other_threads_are_stopped) {
    threads.threads.push_back({2, FakeThreads::OWN_PROCESS});
    threads.threads.push_back({3, FakeThreads::OWN_PROCESS});
    threads.threads.push_back({9, 555});
    const std::uintptr_t stub = base + FIRST_GAP;  // below the site: all four displacement bytes change
    std::vector<std::string> seen;
    threads.on_event = [&](const std::string& e) {
        if (e.rfind("suspend", 0) == 0 || e.rfind("resume", 0) == 0)
            seen.push_back(e + (target_of(SITE_B) == stub ? " new" : " old"));
        else if (e.rfind("protect", 0) == 0)
            seen.push_back(e);
    };
    ASSERT_TRUE(hook_call_site(base, SITE_B, STOCK, far()));
    EXPECT_EQ(seen, (std::vector<std::string>{"protect 64", "protect 32",  // the stub: no thread stopped
                                              "protect 64", "suspend 2 old", "suspend 3 old", "resume 2 new",
                                              "resume 3 new", "protect 32"}));
    EXPECT_EQ(threads.by_id(2)->suspended, 0);
    EXPECT_TRUE(threads.open_handles.empty());
    EXPECT_EQ(run_caller(SITE_B), 107);
}

TEST_F(Patching, a_site_across_two_words_is_left_alone_when_the_threads_cannot_be_stopped) {
    threads.threads.push_back({2, FakeThreads::OWN_PROCESS});
    threads.threads.push_back({3, FakeThreads::OWN_PROCESS});
    const std::string message =
        text("hook: site {:#x} spans two words and the other threads could not be stopped; left alone",
             0x140000000 + SITE_B);

    threads.by_id(3)->suspends = false;
    EXPECT_FALSE(hook_call_site(base, SITE_B, STOCK, far()));
    EXPECT_EQ(lines().back(), message);
    EXPECT_EQ(threads.by_id(2)->suspended, 0);  // the one stopped runs again
    threads.by_id(3)->suspends = true;

    threads.by_id(3)->takes_context = false;  // cannot be seen to have stopped
    EXPECT_FALSE(hook_call_site(base, SITE_B, STOCK, far()));
    EXPECT_EQ(lines().back(), message);
    EXPECT_EQ(threads.by_id(3)->suspended, 0);
    threads.by_id(3)->takes_context = true;

    FakeThreads::remove(THREAD_FN_CELLS.suspend_thread);
    EXPECT_FALSE(hook_call_site(base, SITE_B, STOCK, far()));
    EXPECT_EQ(lines().back(), message);
    const HookSite sites[] = {{base + NEAR, SITE_A, STOCK}, {far(), SITE_B, STOCK}};
    auto result = hook_call_sites(base, IMAGE_SIZE, sites);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().text(), text("could not write the branch at {:#x}", base + SITE_B));
    EXPECT_EQ(target_of(SITE_B), base + STOCK);
    EXPECT_EQ(run_caller(SITE_A), 9);  // within one word: written without stopping threads
}

TEST_F(Patching, write_code_copies_bytes_over_code) {
    const std::uint8_t bytes[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    ASSERT_TRUE(write_code(base + 0x12100, bytes, sizeof bytes));
    EXPECT_EQ(std::memcmp(image.at(0x12100), bytes, sizeof bytes), 0);
    EXPECT_EQ(memory.flushes.back(), (std::pair<std::uintptr_t, std::size_t>{base + 0x12100, 12}));
    memory.refuse = true;
    const std::uint8_t other[8] = {};
    EXPECT_FALSE(write_code(base + 0x12100, other, sizeof other));
    EXPECT_EQ(image.read<std::uint8_t>(0x12100), 1);
}

}  // namespace
}  // namespace mx
