/*
 * Runs the code that remembers UI systems in a table of sixteen atomic slots, both through the
 * bare function, given a table and a base, and through the four-argument handler that also
 * forwards to the game. A test adds nodes to a graph, builds it, and only then asks for addresses,
 * passes them in and compares the slots with the expected list. The slots and the game base
 * outlive a test, so the fixture clears both around each one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_functions.h"
#include "controls/menus/ui_registry.h"
#include "ui_scene.h"

namespace mx::controls {
namespace {

using testing::UiGraph;
using testing::UiRef;

// Over MenuPointerExchange's own table and game base, as the handler works.
struct UiRegistry : testing::UiScene {
    // Direct access to the storage that table() wraps, so a test can inspect or free a slot
    // without going through the code under test.
    std::atomic<std::uint64_t>* slots = MENU_POINTER.ui_systems;

    UiSystemSlots table() { return UiSystemSlots(MENU_POINTER.ui_systems); }
    // Loads the slots one after another, so the copy is consistent only while no other thread is
    // storing; the threaded test joins first.
    std::vector<std::uint64_t> held() const {
        std::vector<std::uint64_t> v;
        for (std::size_t i = 0; i < 16; ++i) v.push_back(slots[i].load());
        return v;
    }
    void clear() {
        for (std::size_t i = 0; i < 16; ++i) slots[i].store(0);
    }
    // The handler has no parameter for the image base, so it has to be published here before a
    // test calls it.
    void SetUp() override {
        UiScene::SetUp();
        clear();
        MENU_POINTER.game_base.store(base());
    }
    // An address left behind could match an object of the next test's graph, which would then
    // count as already remembered.
    void TearDown() override {
        clear();
        MENU_POINTER.game_base.store(0);
        UiScene::TearDown();
    }
    // UI systems with empty stacks: only their class matters here.
    std::vector<int> ui_systems(UiGraph& g, int n) {
        std::vector<int> rows;
        for (int i = 0; i < n; ++i) rows.push_back(g.ui_system({}));
        return rows;
    }
};

TEST_F(UiRegistry, ui_systems_claim_the_lowest_free_slot_once_each) {
    auto g = graph();
    std::vector<int> u = ui_systems(*g, 18);
    build(*g);
    auto at = [&](int i) { return g->address(u[static_cast<std::size_t>(i)]); };

    for (int message = 0; message < 5; ++message) remember_ui_system_object(table(), base(), at(0));
    std::vector<std::uint64_t> expected(16, 0);
    expected[0] = at(0);
    EXPECT_EQ(held(), expected) << "the same UI system handling many messages occupies one slot";

    // Objects 1 to 15 each land in the slot of their own number, because slot 0 is taken and the
    // lowest free one wins. Object 16 then finds no free slot and evicts object 0.
    for (int i = 1; i < 16; ++i) remember_ui_system_object(table(), base(), at(i));
    remember_ui_system_object(table(), base(), at(16));
    for (int i = 1; i < 16; ++i) expected[static_cast<std::size_t>(i)] = at(i);
    expected[0] = at(16);
    EXPECT_EQ(held(), expected) << "a 17th replaces slot 0, slots 1 to 15 stay";

    // Zero means free. Object 17 must go here, although slot 0 was the one replaced when the table
    // was full.
    slots[3] = 0;  // the hover found its object dead
    remember_ui_system_object(table(), base(), at(17));
    expected[3] = at(17);
    EXPECT_EQ(held(), expected) << "the next new UI system takes the cleared slot";
}

TEST_F(UiRegistry, objects_that_are_not_ui_systems_are_only_passed_on) {
    auto g = graph();
    // Serves only as a source of addresses that point inside a UI system; its own address is never
    // passed.
    int real = g->ui_system({});
    int other = g->node(standin::GAME_PLAIN_NODE_CLASS, {});
    int freed = g->ui_system({});
    g->row(freed).freed = true;
    int foreign = g->add({});
    g->set_class(foreign, UiRef::literal(0x7F0000001000));
    build(*g);
    // The list mixes null, a low address, offsets 2 and 4 into a real object, a readable node of
    // another class, a freed object, one with a class at a foreign address, and a value 8 below
    // the top of the address range. The low and the top value are multiples of 8, so alignment
    // alone would not rule them out.
    const std::uint64_t objects[] = {0, 0x8000, g->address(real) + 2, g->address(real) + 4, g->address(other),
                                     g->address(freed), g->address(foreign), 0xFFFFFFFFFFFFFFF8};
    for (std::uint64_t o : objects) {
        remember_ui_system_object(table(), base(), o);
        EXPECT_EQ(held(), std::vector<std::uint64_t>(16, 0)) << std::hex << o;
    }
}

TEST_F(UiRegistry, a_remembered_object_costs_no_read_and_a_new_one_one) {
    auto g = graph();
    std::vector<int> u = ui_systems(*g, 2);
    build(*g);
    remember_ui_system_object(table(), base(), g->address(u[0]));
    // The counter is a running total, so only differences from this point count. The repeated call
    // must find its object in the slots before any guarded read; the new object may cost exactly
    // one.
    const std::uint64_t before = reads();
    remember_ui_system_object(table(), base(), g->address(u[0]));
    EXPECT_EQ(reads(), before);
    remember_ui_system_object(table(), base(), g->address(u[1]));
    EXPECT_EQ(reads(), before + 1);
}

TEST_F(UiRegistry, the_handler_remembers_and_returns_the_stock_handlers_result_unchanged) {
    auto g = graph();
    int u = g->ui_system({});
    int other = g->node(standin::GAME_PLAIN_NODE_CLASS, {});
    build(*g);
    // The middle object is no UI system, yet its result must be forwarded just the same, and the
    // second pass of u must not claim another slot.
    for (int row : {u, other, u}) {
        const std::uint64_t o = g->address(row);
        EXPECT_EQ(remember_ui_system(o, 2, 0xFFFFFFFFFFFFFFFF, 0x1234),
                  UiGraph::stock_answer(o, 2, 0xFFFFFFFFFFFFFFFF, 0x1234));
    }
    std::vector<std::uint64_t> expected(16, 0);
    expected[0] = g->address(u);
    EXPECT_EQ(held(), expected);
}

// A game handler that takes floats among its first four arguments and more
// arguments on the stack than the slot names.
struct Seen {
    std::uint64_t object;
    double f2, f3, f4;
    std::uint64_t stack[7];
};
// A global, since the game calls the handler as a plain function that has no other place to leave
// what it received.
Seen seen;
// In the Windows x64 convention the first four arguments take registers by position, so the object
// travels in an integer register, f2 to f4 in xmm1 to xmm3, and s5 to s11 on the stack.
std::uint64_t MX_GAME_CALL wide_handler(std::uint64_t object, double f2, double f3, double f4, std::uint64_t s5,
                                        std::uint64_t s6, std::uint64_t s7, std::uint64_t s8, std::uint64_t s9,
                                        std::uint64_t s10, std::uint64_t s11) {
    seen = {object, f2, f3, f4, {s5, s6, s7, s8, s9, s10, s11}};
    return 0xA11CE ^ object;
}
using WideHandler = decltype(&wide_handler);

// A guarded read that uses the vector registers the convention lets it use,
// as a real one may: the handler must not rely on the note leaving them.
win::Bool MX_WINAPI clobbering_read(win::Handle process, const void* address, void* buffer, std::size_t n,
                                    std::size_t* done) {
    // Comparing a register with itself sets all its bits, which reads as NaN when taken as a
    // double, so an argument that was not preserved cannot pass an equality check.
    asm volatile("pcmpeqd %%xmm0, %%xmm0\n\tpcmpeqd %%xmm1, %%xmm1\n\tpcmpeqd %%xmm2, %%xmm2\n\t"
                 "pcmpeqd %%xmm3, %%xmm3" ::: "xmm0", "xmm1", "xmm2", "xmm3");
    return standin::kernel_copy_read(process, address, buffer, n, done);
}

TEST_F(UiRegistry, registers_xmm_and_the_stack_reach_the_game_handler_as_they_came) {
    auto g = graph();
    int u = g->ui_system({});
    build(*g);
    // Must follow build, which installs the graph's own recording functions in the image.
    image->place_function(STOCK_UI_HANDLER_FN, &wide_handler);
    // The slots are empty at this point, so noting u needs a read and the registers really are
    // overwritten before the game handler runs.
    MEMORY_READ_CELLS.read_process_memory.address.store(reinterpret_cast<std::uintptr_t>(&clobbering_read));
    // Calls the four-integer handler through the wide signature, so the compiler loads the vector
    // registers and pushes the extra stack arguments that the handler has to pass through.
    const auto handler = reinterpret_cast<WideHandler>(reinterpret_cast<void (*)()>(&remember_ui_system));
    const std::uint64_t o = g->address(u);
    EXPECT_EQ(handler(o, 1.5, -2.25, 1e300, 5, 6, 7, 8, 9, 10, 11), 0xA11CEu ^ o);
    EXPECT_EQ(seen.object, o);
    EXPECT_EQ(seen.f2, 1.5);
    EXPECT_EQ(seen.f3, -2.25);
    EXPECT_EQ(seen.f4, 1e300);
    EXPECT_EQ(std::vector<std::uint64_t>(seen.stack, seen.stack + 7), (std::vector<std::uint64_t>{5, 6, 7, 8, 9, 10, 11}));
    EXPECT_EQ(slots[0].load(), o);
}

TEST_F(UiRegistry, eight_threads_fill_sixteen_distinct_slots_with_their_ui_systems_only) {
    auto g = graph();
    std::vector<int> u = ui_systems(*g, 16);
    std::vector<int> others;
    for (int i = 0; i < 8; ++i) others.push_back(g->node(standin::GAME_PLAIN_NODE_CLASS, {}));
    build(*g);
    std::atomic<int> wrong_results{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            // Thread t owns systems 2t and 2t + 1, so thread 3 sends 6 and 7. Together that is
            // sixteen, exactly the number of slots, so a complete table has nothing left to evict.
            const std::uint64_t mine[] = {g->address(u[2 * t]), g->address(u[2 * t + 1]), g->address(others[t]),
                                          0x8000, g->address(u[2 * t]) + 2};
            // Cycling through five objects gives each one 400 calls.
            for (int i = 0; i < 2000; ++i) {
                const std::uint64_t o = mine[i % 5];
                // The arguments differ by round and by thread, so an answer mixed up between calls
                // shows.
                const std::uint64_t a2 = static_cast<std::uint64_t>(i), a3 = ~a2, a4 = a2 * 31 + t;
                if (remember_ui_system(o, a2, a3, a4) != UiGraph::stock_answer(o, a2, a3, a4)) ++wrong_results;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong_results.load(), 0);
    const std::vector<std::uint64_t> now = held();
    // The set drops duplicates, so equality with sixteen addresses also proves that no system
    // holds two slots and none is empty.
    std::set<std::uint64_t> stored(now.begin(), now.end());
    std::set<std::uint64_t> expected;
    for (int r : u) expected.insert(g->address(r));
    // A lost race may keep one object out until its next message, never
    // store a stranger; every UI system sent many messages, so all got in.
    EXPECT_EQ(stored, expected);
}

}  // namespace
}  // namespace mx::controls
