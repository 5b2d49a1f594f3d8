// The smallest road of a key press to the game's action read: a bound key
// held in the game's key buffer, the game's input update through its
// redirected site driving the step, and the game's own action read through
// its redirected main site, with the action key in RDI as the game keeps it.

#include <gtest/gtest.h>

#include <cstring>

#include "controls/exchange/action_override_tables.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "standin/game_code.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeInputMapper;

using GameFn = void(__attribute__((ms_abi)) *)();
using ReadFn = const SyntheticActionValue*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint32_t,
                                                                       std::uint64_t);

constexpr config::ActionIndex GAME_MENU_ACCEPT = 425;
constexpr std::uint16_t ACCEPT_ID = 77;
constexpr std::uint16_t KEY_K = 0x4B;

struct Slice {
    EngineHarness h;
    std::unique_ptr<FakeInputMapper> mapper;
    Slice() {
        h.set_ms(100'000);
        standin::place_value_read_callers(*h.image);
        mapper = std::make_unique<FakeInputMapper>(*h.image);
        mapper->add_action(GAME_MENU_ACCEPT, ACCEPT_ID);
        mapper->block(ACCEPT_ID) = {.source = 0x51, .value = 0.0f, .previous_source = 0x52, .previous = 0.0f};
        h.game.set_player(false);  // no player: state `menu`
        h.game.set_key_index(0);
        EXPECT_TRUE(h.start_with("[menu]\nK = GAME_MENU_ACCEPT\n"));
    }
    // One game frame: the keys in the current buffer, the input update, then
    // the game's read of its accept action.
    const SyntheticActionValue& frame(bool k_down) {
        h.advance_ms(16);
        h.game.set_key_buffer(0, k_down ? std::initializer_list<std::uint16_t>{KEY_K} : std::initializer_list<std::uint16_t>{});
        reinterpret_cast<GameFn>(h.image->base() + standin::GAME_INPUT_UPDATE_CALLER)();
        auto read = reinterpret_cast<ReadFn>(h.image->base() +
                                             standin::action_value_caller(standin::GAME_ACTION_VALUE_MAIN_SITE));
        return *read(0, 0, 0, mapper->key_of(ACCEPT_ID));
    }
};

TEST(ValueSlice, a_held_key_reaches_the_games_read_then_its_release_then_the_games_own_value) {
    Slice s;
    s.frame(false);
    const SyntheticActionValue& held = s.frame(true);
    EXPECT_EQ(held.value, 1.0f);
    EXPECT_EQ(held.source, RUNTIME_SOURCE_ID);

    const SyntheticActionValue& released = s.frame(false);
    EXPECT_EQ(released.value, 0.0f);
    EXPECT_EQ(released.source, 0x51u);
    EXPECT_EQ(released.previous, 1.0f);
    EXPECT_EQ(released.previous_source, RUNTIME_SOURCE_ID);

    const SyntheticActionValue& after = s.frame(false);
    // The release stays in the override's history a while; the values are the game's.
    EXPECT_EQ(after.value, 0.0f);
    EXPECT_EQ(after.source, 0x51u);
    EXPECT_EQ(after.previous, 0.0f);
    EXPECT_EQ(after.previous_source, 0x52u);
}

}  // namespace
}  // namespace mx::controls
