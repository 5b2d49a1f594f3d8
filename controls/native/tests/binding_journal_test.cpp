// The journal of the runtime's bindings: which game entries a new binding
// replaces (those first recorded for the binding it replaces, when that one
// is the runtime's too), and controller mode writing them into it.

#include <gtest/gtest.h>

#include <vector>

#include "controls/native/mapper_writes.h"
#include "controls/tests/harness_mapper.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_reads.h"

namespace mx::controls {
namespace {

using testing::EntryTriples;
using testing::triples;

struct alignas(16) FakeBinding {
    GameBinding header{};
    GameSourceEntry entries[4]{};
    std::uint64_t address() const { return reinterpret_cast<std::uintptr_t>(this); }
};

TEST(BindingJournal, a_binding_replacing_a_journaled_one_keeps_the_games_first_entries) {
    const std::vector<GameSourceEntry> keys = {{0x45, 0xF000, 1}, {0x45, 0xF000, 2}};
    const std::vector<GameSourceEntry> game = {{0x3000, 7, 1}, {0x3000, 7, 2}};
    const std::vector<GameSourceEntry> ours = {{0x52, 0xF000, 1}, {0x52, 0xF000, 2}};
    FakeBinding first, second, third;
    BindingSwaps journal;

    journal_binding_entries(journal, false, first.address(), 0x9000, keys, game, 0x7000);
    // The next binding replaces the first (the runtime's): the game's entries
    // come from the first record, not from the entries it replaced.
    journal_binding_entries(journal, false, second.address(), first.address(), ours, keys, 0x7000);
    // A record with another count is no match.
    journal_binding_entries(journal, false, third.address(), first.address(), {ours.data(), 1}, {keys.data(), 1},
                            0x7008);

    ASSERT_EQ(journal.size(), 3u);
    EXPECT_EQ(triples(journal[0].controller_entries), triples(game));
    EXPECT_EQ(triples(journal[1].key_entries), triples(ours));
    EXPECT_EQ(triples(journal[1].controller_entries), triples(game));
    EXPECT_EQ(triples(journal[2].controller_entries), (EntryTriples{{0x45, 0xF000, 1}}));
    EXPECT_EQ(journal[2].binding, third.address());
    EXPECT_EQ(journal[2].mapping, 0x7008u);
    // Without restore the bindings' own entries are not touched.
    EXPECT_EQ(second.entries[0].code, 0u);
}

TEST(BindingJournal, in_controller_mode_the_games_entries_go_into_the_new_binding) {
    // The binding's entries are read before they are written.
    standin::bind_fake_reads(standin::FakeRead::KernelCopy);
    const std::vector<GameSourceEntry> keys = {{0x45, 0xF000, 1}};
    const std::vector<GameSourceEntry> game = {{0x3000, 7, 1}};
    FakeBinding fresh;
    fresh.entries[0] = keys[0];
    BindingSwaps journal;
    journal_binding_entries(journal, true, fresh.address(), 0x9000, keys, game, 0x7000);
    EXPECT_EQ(triples(std::vector<GameSourceEntry>{fresh.entries[0]}), triples(game));
    EXPECT_EQ(triples(journal[0].key_entries), triples(keys));
    reset_wrapper_cells_for_test();
}

}  // namespace
}  // namespace mx::controls
