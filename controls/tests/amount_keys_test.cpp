// The amount screen's keys over the fake input mapper: Left / Right of the
// two amount actions swapped for A / D only when every gate holds, and the
// key caps' flags only once the swapped binding holds a replacement.

#include "controls/native/amount_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "controls/exchange/prompt_hints.h"
#include "controls/native/mapper_writes.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using config::KeyCode;
using testing::ValuesFixture;

constexpr KeyCode LEFT = 0x25, RIGHT = 0x27, A = 0x41, D = 0x44;
const std::string NATIVE = "[native]\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n";

// The amount screen's three actions live, Left and Right natively bound.
struct AmountGame : ValuesFixture {
    KeyCode decrease = LEFT, increase = RIGHT;
    AmountActionKeys keys{&decrease, false, &increase, false};

    explicit AmountGame(const std::string& ini = NATIVE) : ValuesFixture(ini) {
        mapper.mark(GAME_MENU_ACCEPT, 30);
        mapper.mark(GAME_MENU_DECREASE_AMOUNT, 31);
        mapper.mark(GAME_MENU_INCREASE_AMOUNT, 32);
    }
    ~AmountGame() { PROMPT_HINTS.amount_follow_move.store(0); }
    std::uint64_t base() const { return h.image->base(); }
    AmountSwaps choose(bool open = true) { return choose_amount_keys(*state, *state, base(), keys, open); }
};

struct AmountKeysTest : ::testing::Test, AmountGame {
    explicit AmountKeysTest(const std::string& ini = NATIVE) : AmountGame(ini) {}
};

TEST_F(AmountKeysTest, left_and_right_become_a_and_d_and_the_flags_follow_the_replacements) {
    AmountSwaps swaps = choose();
    EXPECT_TRUE(swaps.decrease);
    EXPECT_TRUE(swaps.increase);
    EXPECT_EQ(decrease, A);
    EXPECT_EQ(increase, D);
    // The bindings hold no replacement yet, then only the decrease one.
    EXPECT_EQ(set_amount_key_flags(*state, swaps, std::nullopt, std::nullopt), 0);
    EXPECT_EQ(set_amount_key_flags(*state, swaps, A, std::nullopt), 1);
    EXPECT_EQ(set_amount_key_flags(*state, swaps, A, D), 3);
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 3);
    // A binding under another key, or a step without the swap, clears its bit.
    EXPECT_EQ(set_amount_key_flags(*state, swaps, LEFT, D), 2);
    EXPECT_EQ(set_amount_key_flags(*state, choose(false), A, D), 0);
    EXPECT_EQ(PROMPT_HINTS.amount_follow_move.load(), 0);
}

TEST(AmountKeys, each_gate_alone_stops_the_swap) {
    struct Case {
        const char* what;
        void (*spoil)(AmountGame&);
        bool open = true;
    } cases[] = {
        {"screen closed", [](AmountGame&) {}, false},
        {"gate byte 1", [](AmountGame& t) { t.h.image->place<std::uint8_t>(MAPPER_HOLD_RVA, 1); }},
        {"gate byte unreadable",
         [](AmountGame& t) {
             std::uint64_t at = t.base() + MAPPER_HOLD_RVA;
             t.h.game.unreadable.push_back({at, at + 1});
         }},
        {"neither Left nor Right in [native]",
         [](AmountGame& t) {
             for (config::NativeBinding& b : t.state->config.native_bindings) b.key = 0x26;
         }},
        {"accept without a marked mapping", [](AmountGame& t) { t.mapper.set_mappings(GAME_MENU_ACCEPT, 30, {t.mapper.add_mapping(0)}); }},
        {"decrease without a marked mapping", [](AmountGame& t) { t.mapper.set_mappings(GAME_MENU_DECREASE_AMOUNT, 31, {}); }},
        {"increase without a marked mapping", [](AmountGame& t) { t.mapper.set_mappings(GAME_MENU_INCREASE_AMOUNT, 32, {t.mapper.add_mapping(2)}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AmountGame t;
        c.spoil(t);
        AmountSwaps swaps = t.choose(c.open);
        EXPECT_FALSE(swaps.decrease);
        EXPECT_FALSE(swaps.increase);
        EXPECT_EQ(t.decrease, LEFT);
        EXPECT_EQ(t.increase, RIGHT);
    }
}

TEST_F(AmountKeysTest, only_the_action_on_its_movement_key_without_extra_keys_is_swapped) {
    keys.decrease_has_extra = true;
    AmountSwaps swaps = choose();
    EXPECT_FALSE(swaps.decrease);
    EXPECT_EQ(decrease, LEFT);
    EXPECT_TRUE(swaps.increase);

    decrease = 0x26;  // not on Left
    increase = RIGHT;
    keys = {&decrease, false, nullptr, false};  // no native key for increase
    swaps = choose();
    EXPECT_FALSE(swaps.decrease);
    EXPECT_FALSE(swaps.increase);
    EXPECT_EQ(decrease, 0x26);
}

}  // namespace
}  // namespace mx::controls
