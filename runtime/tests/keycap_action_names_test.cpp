// The key caps' memory of the action table answers every row as the table's
// own search does, the first time (the search) and afterwards (remembered).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "controls/config/actions.h"
#include "runtime/keycaps/action_names.h"
#include "runtime/keycaps/tokens.h"

namespace mx::keycaps {
namespace {

using config::ACTION_COUNT;

// A hash no row holds.
config::ActionHash absent_hash() {
    // The search has no upper bound and needs none: the table has finitely many rows, so some hash
    // is always free. It starts at 1, so 0 is never handed out as the absent hash.
    for (config::ActionHash h = 1;; ++h)
        if (!config::lookup_action_name_by_hash(h)) return h;
}

// Reads whatever the memory holds at the time of the call, so calling it twice covers both the
// searched and the remembered answers.
void expect_table_answers() {
    for (config::ActionIndex i = 0; i < ACTION_COUNT; ++i) {
        SCOPED_TRACE(i);
        const std::optional<config::ActionHash> hash = config::lookup_action_hash(i);
        EXPECT_EQ(action_hash_at(i), hash);
        // A row without a hash has nothing to look up by; the comparison above has already checked
        // that both sides answer none.
        if (!hash) continue;
        const std::optional<TokenName> name = name_of_hash(*hash);
        ASSERT_TRUE(name);
        EXPECT_EQ(name->view(), config::lookup_action_name_by_hash(*hash)->view());
    }
    EXPECT_FALSE(name_of_hash(absent_hash()));
    // ACTION_COUNT is one past the last row, so this pins the bounds check.
    EXPECT_FALSE(action_hash_at(ACTION_COUNT));
}

struct KeycapActionNames : ::testing::Test {
    void SetUp() override { forget_action_names_for_test(); }
    void TearDown() override { forget_action_names_for_test(); }
};

TEST_F(KeycapActionNames, every_row_reads_as_the_table_says_when_searched_and_when_remembered) {
    // Row 0x31 is JUMP. It must be unknown before the first pass and remembered after it, which
    // proves that the second pass runs on remembered names.
    const config::ActionHash jump = *config::lookup_action_hash(0x31);
    EXPECT_FALSE(remembered_action_name(jump));
    expect_table_answers();
    EXPECT_EQ(remembered_action_name(jump), std::optional<std::string_view>("JUMP"));
    expect_table_answers();
}

TEST_F(KeycapActionNames, threads_asking_at_once_all_get_the_table_s_names) {
    std::vector<std::thread> threads;
    // The threads start on an emptied memory and fill it together. They only count mismatches
    // here; the one expectation runs after the joins.
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (config::ActionIndex i = 0; i < ACTION_COUNT; ++i) {
                const std::optional<config::ActionHash> hash = action_hash_at(i);
                if (!hash) continue;
                const std::optional<TokenName> name = name_of_hash(*hash);
                if (!name || name->view() != config::lookup_action_name_by_hash(*hash)->view()) ++wrong;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace mx::keycaps
