/*
 * Calls each form of shim through the stock function's own type, with sixteen distinct arguments,
 * and checks what arrives, what the hooks see and what comes back. A test goes through call_int or
 * call_real into a shim, which runs its hook code and reaches int_stock or real_stock. The stock
 * functions write g_seen and the hooks write g_hooks, and the tests compare both afterwards. The
 * fixture clears these records and stores the stock addresses first, because the shims are called
 * only after that. The before form gets no stored address: its hook returns the one to jump to.
 */
#include "host/game/shim_kit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "standin/supported_build.h"

MX_DECLARE_SHIM(mx_probe_after);
MX_DECLARE_SHIM(mx_probe_after_real);
MX_DECLARE_SHIM(mx_probe_around);
MX_DECLARE_SHIM(mx_probe_around_real);
MX_DECLARE_SHIM(mx_probe_replace);
MX_DECLARE_SHIM(mx_probe_before);

namespace {

using mx::ShimScratch;

// The stock function's shape: floats in the second and fourth places, the
// other places integers, twelve of them on the stack.
constexpr std::size_t STACK_ARGS = mx::standin::GAME_SHIM_STACK_SLOTS;
constexpr std::size_t ARG_COUNT = 4 + STACK_ARGS;

// The members stand in the order in which STOCK_RECORD lists its values, so a reordering here must
// be matched there.
struct Seen {
    std::uint64_t a1 = 0;
    double f2 = 0;
    std::uint64_t a3 = 0;
    float f4 = 0;
    std::array<std::uint64_t, STACK_ARGS> stack = {};
    int calls = 0;
};
Seen g_seen;

#define STOCK_PARAMS                                                                                              \
    std::uint64_t a1, double f2, std::uint64_t a3, float f4, std::uint64_t s1, std::uint64_t s2, std::uint64_t s3, \
        std::uint64_t s4, std::uint64_t s5, std::uint64_t s6, std::uint64_t s7, std::uint64_t s8, std::uint64_t s9,  \
        std::uint64_t s10, std::uint64_t s11, std::uint64_t s12
// The old call count is read before the assignment overwrites the record, so it goes on counting
// while the arguments are replaced.
#define STOCK_RECORD                                                                     \
    g_seen = {a1, f2, a3, f4, {s1, s2, s3, s4, s5, s6, s7, s8, s9, s10, s11, s12}, g_seen.calls + 1}
// With more slots than twelve the extra array elements would silently stay zero, as STOCK_RECORD
// fills only s1 to s12.
static_assert(STACK_ARGS == 12, "the stock shape names twelve stack slots");

using IntStock = std::uint64_t(MX_GAME_CALL*)(STOCK_PARAMS);
using RealStock = double(MX_GAME_CALL*)(STOCK_PARAMS);

// The first argument picks the result: 0x1111 gives 0x1234, while a value above 0x10000 is read as
// a pointer. Plain numbers passed by a test must therefore stay at or below 0x10000.
__attribute__((noinline)) std::uint64_t MX_GAME_CALL int_stock(STOCK_PARAMS) {
    STOCK_RECORD;
    // A list the around form's `before` changed reads through the first argument.
    if (a1 > 0x10000) return *reinterpret_cast<std::uint64_t*>(a1) + 0x5000;
    return 0x1234;
}
__attribute__((noinline)) double MX_GAME_CALL real_stock(STOCK_PARAMS) {
    STOCK_RECORD;
    // This value is exact in binary, so the tests can compare it with plain equality.
    return -2.75;
}

// A call with every argument distinct, through `fn` typed as the stock
// (function-type attributes do not survive a template argument, so one
// caller per result type).
#define STOCK_ARGS(a1) a1, 0.5, 0x3333, 4.25f, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C
std::uint64_t call_int(std::uintptr_t fn, std::uint64_t a1 = 0x1111) {
    return reinterpret_cast<IntStock>(fn)(STOCK_ARGS(a1));
}
double call_real(std::uintptr_t fn, std::uint64_t a1 = 0x1111) {
    return reinterpret_cast<RealStock>(fn)(STOCK_ARGS(a1));
}

// Expects exactly one stock call since g_seen was last cleared. Only a1 and a3 can be varied;
// stack slot i must hold 0x51 + i, so the last one, i = 11, holds 0x5C.
void expect_all_arguments(std::uint64_t a1 = 0x1111, std::uint64_t a3 = 0x3333) {
    EXPECT_EQ(g_seen.calls, 1);
    EXPECT_EQ(g_seen.a1, a1);
    EXPECT_EQ(g_seen.f2, 0.5);
    EXPECT_EQ(g_seen.a3, a3);
    EXPECT_EQ(g_seen.f4, 4.25f);
    for (std::size_t i = 0; i < STACK_ARGS; ++i) EXPECT_EQ(g_seen.stack[i], 0x51 + i) << "stack slot " << i;
}

// Places 1 and 3 of an integers entry belong to the stock function's floating-point arguments, so
// the tests compare only places 0 and 2.
struct HookLog {
    std::vector<std::array<std::uint64_t, 4>> integers;
    std::uint64_t result = 0;
    // Starts as all ones so that a zero can only come from a hook that read a zeroed scratch
    // block.
    std::uint64_t scratch_seen = ~0ull;
    int before_calls = 0, after_calls = 0;
};
HookLog g_hooks;
// SetUp does not reset this word; the test that uses it sets it first.
std::uint64_t g_list_word = 0;

// The shim's address as the patched site sees it: opaque to the compiler, so
// a call goes through the stock type's convention.
std::uintptr_t addr(void(MX_GAME_CALL* fn)()) {
    auto a = reinterpret_cast<std::uintptr_t>(fn);
    asm("" : "+r"(a));
    return a;
}

struct ShimKit : ::testing::Test {
    void SetUp() override {
        g_seen = {};
        g_hooks = {};
        // Each cell gets the stock function whose result type matches the caller used on that
        // shim: int_stock for call_int, real_stock for call_real.
        mx_probe_after_stock.store(reinterpret_cast<std::uintptr_t>(&int_stock));
        mx_probe_after_real_stock.store(reinterpret_cast<std::uintptr_t>(&real_stock));
        mx_probe_around_stock.store(reinterpret_cast<std::uintptr_t>(&int_stock));
        mx_probe_around_real_stock.store(reinterpret_cast<std::uintptr_t>(&real_stock));
        mx_probe_replace_stock.store(reinterpret_cast<std::uintptr_t>(&int_stock));
    }
};

}  // namespace

extern "C" std::uint64_t MX_GAME_CALL mx_probe_after_hook(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                                                          std::uint64_t a4, std::uint64_t result) {
    g_hooks.integers.push_back({a1, a2, a3, a4});
    g_hooks.result = result;
    // The returned value becomes what the shim's caller gets: 0x1234 turns into 0x1235.
    return result + 1;
}

extern "C" void MX_GAME_CALL mx_probe_around_before(std::uint64_t a1, std::uint64_t, std::uint64_t a3, std::uint64_t,
                                                    ShimScratch* scratch) {
    ++g_hooks.before_calls;
    g_hooks.integers.push_back({a1, 0, a3, 0});
    // Joining the two words with OR makes a leftover bit in either one show up.
    g_hooks.scratch_seen = scratch->words[0] | scratch->words[7];
    if (a1 == reinterpret_cast<std::uintptr_t>(&g_list_word)) {
        scratch->words[0] = g_list_word;  // the game's list, saved
        g_list_word = 7;                  // the list as the stock function shall see it
    }
}
extern "C" void MX_GAME_CALL mx_probe_around_after(std::uint64_t a1, std::uint64_t, std::uint64_t, std::uint64_t,
                                                   ShimScratch* scratch, std::uint64_t result) {
    ++g_hooks.after_calls;
    g_hooks.result = result;
    // The same condition as in the before hook, so words[0] is written back only when that hook
    // has saved the list there.
    if (a1 == reinterpret_cast<std::uintptr_t>(&g_list_word)) g_list_word = scratch->words[0];
}

extern "C" std::uint64_t MX_GAME_CALL mx_probe_replace_hook(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                                                            std::uint64_t a4) {
    g_hooks.integers.push_back({a1, a2, a3, a4});
    // The result takes the place of the third argument: 0x3333 reaches the stock function as
    // 0x3433.
    return a3 + 0x100;
}

extern "C" std::uint64_t MX_GAME_CALL mx_probe_before_hook(std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                                                           std::uint64_t a4) {
    g_hooks.integers.push_back({a1, a2, a3, a4});
    // The first argument chooses the target, so a test passing 0x1111 must use call_real, and
    // call_int for other values.
    return a1 == 0x1111 ? reinterpret_cast<std::uintptr_t>(&real_stock) : reinterpret_cast<std::uintptr_t>(&int_stock);
}

namespace {

TEST_F(ShimKit, after_form_hands_every_argument_on_and_its_hook_replaces_the_integer_result) {
    EXPECT_EQ(call_int(addr(mx_probe_after)), 0x1235u);
    expect_all_arguments();
    ASSERT_EQ(g_hooks.integers.size(), 1u);
    EXPECT_EQ(g_hooks.integers[0][0], 0x1111u);
    EXPECT_EQ(g_hooks.integers[0][2], 0x3333u);
    EXPECT_EQ(g_hooks.result, 0x1234u);
}

TEST_F(ShimKit, after_form_keeps_the_stock_xmm0) {
    EXPECT_EQ(call_real(addr(mx_probe_after_real)), -2.75);
    expect_all_arguments();
}

TEST_F(ShimKit, around_form_runs_before_and_after_the_stock_call_with_one_scratch_block) {
    g_list_word = 42;
    const std::uint64_t list = reinterpret_cast<std::uintptr_t>(&g_list_word);
    // The stock function sees the list `before` changed (7) and answers from it.
    EXPECT_EQ(call_int(addr(mx_probe_around), list), 7u + 0x5000);
    expect_all_arguments(list);
    EXPECT_EQ(g_hooks.before_calls, 1);
    EXPECT_EQ(g_hooks.after_calls, 1);
    EXPECT_EQ(g_hooks.scratch_seen, 0u) << "the scratch block starts zeroed";
    EXPECT_EQ(g_hooks.result, 7u + 0x5000);
    EXPECT_EQ(g_list_word, 42u) << "after put the game's list back";
}

TEST_F(ShimKit, around_form_keeps_the_stock_xmm0) {
    EXPECT_EQ(call_real(addr(mx_probe_around_real)), -2.75);
    expect_all_arguments();
}

TEST_F(ShimKit, replace_form_changes_one_argument_register_and_nothing_else) {
    EXPECT_EQ(call_int(addr(mx_probe_replace)), 0x1234u);
    expect_all_arguments(0x1111, 0x3333 + 0x100);
}

TEST_F(ShimKit, before_form_jumps_where_its_hook_says_with_the_arguments_as_they_came) {
    EXPECT_EQ(call_real(addr(mx_probe_before)), -2.75);
    expect_all_arguments();
    // expect_all_arguments wants a count of one, so the record is cleared between the two calls.
    // g_hooks is kept, which is why two entries are expected at the end.
    g_seen = {};
    EXPECT_EQ(call_int(addr(mx_probe_before), 0x2222), 0x1234u);
    expect_all_arguments(0x2222);
    EXPECT_EQ(g_hooks.integers.size(), 2u);
}

}  // namespace
