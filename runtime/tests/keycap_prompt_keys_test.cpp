// The amount screen's two keys and the registry of hints that show changing
// keys.
#include <cstdint>
#include <limits>
#include <thread>

#include "runtime/keycaps/amount_keys.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps {
namespace {

using controls::AmountScreenAnswer;
using testing::state_from;

// Checks which two key caps the amount screen shows and when a hint must be rebuilt because the
// keys behind it changed. A test first publishes a key-cap state and stores flags in PROMPT_HINTS,
// then asks amount_screen_keys or needs_hint_rebuild. The published state, those flags and the
// hint registry are globals, so the fixture resets the registry on both sides of a test. Times are
// passed in as plain numbers, so nothing waits on a clock.
struct KeycapPromptKeys : testing::KeycapTest {
    void SetUp() override {
        KeycapTest::SetUp();
        reset_hint_rebuild_for_test();
        // The published copy stays as the test wrote it: no re-read, no state change.
        keycap_next_check_ms = std::numeric_limits<std::uint64_t>::max();
    }
    void TearDown() override {
        reset_hint_rebuild_for_test();
        KeycapTest::TearDown();
    }
    static void publish(std::string_view ini, std::string_view state_name, bool library = true) {
        // The state is built before the lock is taken, so only the hand-over happens under it.
        KeycapState state = state_from(ini, state_name);
        // Without a library path no keys are offered: the no_library row matches
        // no_movement_keys_take_a_and_d except for this, and expects an empty pair.
        if (library) state.library_path = String("keycaps.dll");
        SpinGuard guard(keycap_state_lock);
        publish_keycap_state(std::move(state));
    }
};

// Set by each row before the call, because the screen is asked through a plain function that takes
// no arguments.
AmountScreenAnswer screen_answer = AmountScreenAnswer::NotAmount;
AmountScreenAnswer answer_screen() { return screen_answer; }

struct AmountCase {
    const char* name;
    const char* ini;
    std::string_view state;
    std::uint8_t flags;                 // amount_follow_move
    AmountScreenAnswer screen;
    bool library;
    // When present is 0 the two icons are not compared.
    IconPair want;
};

// Caps count up from A at 1000, so D is 1003 and E is 1004. With flag 1 only the decrease key
// follows movement, giving A beside the menu's own E; with 3 both follow, giving A and D.
const AmountCase AMOUNT_CASES[] = {
    {"decrease_follows_movement", "[foot]\nW = MOVE_UD*-1\nS = MOVE_UD\nA = MOVE_LR*-1\nD = MOVE_LR\n"
     "[menu]\nE = GAME_MENU_INCREASE_AMOUNT\n", "menu", 1, AmountScreenAnswer::NotAmount, true, {1, 1000, 1004}},
    {"no_movement_keys_take_a_and_d", "", "foot", 3, AmountScreenAnswer::NotAmount, true, {1, 1000, 1003}},
    {"native_keys_off_the_arrows", "[native]\nQ = GAME_MENU_DECREASE_AMOUNT\nR = GAME_MENU_INCREASE_AMOUNT\n",
     "menu", 0, AmountScreenAnswer::Amount, true, {}},
    {"native_keys_on_the_arrows", "[native]\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n",
     "menu", 0, AmountScreenAnswer::Amount, true, {1, 1000, 1003}},
    {"screen_closed_without_flags",
     "[native]\nLeft = GAME_MENU_DECREASE_AMOUNT\nRight = GAME_MENU_INCREASE_AMOUNT\n", "menu", 0,
     AmountScreenAnswer::NotAmount, true, {}},
    {"an_unbound_action", "", "menu", 1, AmountScreenAnswer::NotAmount, true, {}},
    {"no_library", "", "foot", 3, AmountScreenAnswer::NotAmount, false, {}},
};

TEST_F(KeycapPromptKeys, AmountScreenKeys) {
    for (const AmountCase& c : AMOUNT_CASES) {
        SCOPED_TRACE(c.name);
        publish(c.ini, c.state, c.library);
        controls::PROMPT_HINTS.amount_follow_move.store(c.flags);
        screen_answer = c.screen;
        const IconPair got = amount_screen_keys(controls::PROMPT_HINTS, answer_screen);
        EXPECT_EQ(got.present, c.want.present);
        if (c.want.present != 0) {
            EXPECT_EQ(got.first, c.want.first);
            EXPECT_EQ(got.second, c.want.second);
        }
        EXPECT_FALSE(keycap_state_lock.is_locked());
    }
}

TEST_F(KeycapPromptKeys, AmountKeysGiveUpOnABusyLock) {
    // This set-up yields A and D when the lock is free, so an empty answer below can only come
    // from the held lock. It must precede the guard, since publish takes the same lock.
    publish("", "foot");
    controls::PROMPT_HINTS.amount_follow_move.store(3);
    SpinGuard held(keycap_state_lock);
    // Would wait for ever if it spun.
    EXPECT_EQ(amount_screen_keys(controls::PROMPT_HINTS, answer_screen).present, 0u);
}

// Bare numbers that tell hints apart; no hint object lies behind them.
constexpr std::uint64_t HINT_A = 0x1000, HINT_B = 0x2000;

struct HintStep {
    std::uint64_t hint;
    const char* text;
    // Bit 0 says tabs are live; the accelerate key sits above the low two bits. 0x14C is 0x53 <<
    // 2, so moving to 0x57 << 2 is a key change, while 3 leaves the key at zero.
    std::uint32_t menu_hints;
    std::uint64_t now_ms;
    bool rebuild;
};

struct HintCase {
    const char* name;
    std::vector<HintStep> steps;
};

// A dynamic hint is rebuilt once on entering and once on leaving, as the tab row shows at 10 and
// 30 ms. In the silence row, 1500 ms without a call makes the same hint count as new.
const HintCase HINT_CASES[] = {
    {"tab_hint_while_tabs_are_live",
     {{HINT_A, "~INPUT_GAME_MENU_TAB_LEFT~ Tab", 1, 10, true},
      {HINT_A, "~INPUT_GAME_MENU_TAB_LEFT~ Tab", 1, 20, false},
      {HINT_A, "~INPUT_GAME_MENU_TAB_LEFT~ Tab", 0, 30, true},
      {HINT_A, "~INPUT_GAME_MENU_TAB_LEFT~ Tab", 0, 40, false}}},
    {"accelerate_follows_its_key",
     {{HINT_A, "INPUTHC_0x5b9fd4e2|x", 0x14C, 10, true},
      {HINT_A, "INPUTHC_0x5b9fd4e2|x", 0x14C, 20, false},
      {HINT_A, "INPUTHC_0x5b9fd4e2|x", 0x57u << 2, 30, true}}},
    {"accelerate_without_a_key_is_not_dynamic", {{HINT_A, "INPUT_VEH_ACCELERATE", 3, 10, false}}},
    {"silence_forgets_the_registry",
     {{HINT_A, "INPUT_GAME_MENU_TAB_RIGHT", 1, 100, true},
      {HINT_A, "INPUT_GAME_MENU_TAB_RIGHT", 1, 1600, true}}},
    {"a_plain_hint_never_rebuilds",
     {{HINT_A, "INPUT_JUMP", 1, 10, false}, {HINT_B, "", 1, 20, false}}},
    {"another_hint_leaving_does_not_disturb",
     {{HINT_A, "INPUT_GAME_MENU_TAB_LEFT", 1, 10, true},
      {HINT_B, "INPUT_JUMP", 1, 20, false},
      {HINT_A, "INPUT_GAME_MENU_TAB_LEFT", 1, 30, false}}},
};

TEST_F(KeycapPromptKeys, HintRebuildRegistry) {
    for (const HintCase& c : HINT_CASES) {
        SCOPED_TRACE(c.name);
        // Rows reuse HINT_A, so a leftover entry would turn a first sighting into a known hint.
        reset_hint_rebuild_for_test();
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const HintStep& s = c.steps[i];
            SCOPED_TRACE(i);
            controls::PROMPT_HINTS.menu_hints.store(s.menu_hints);
            EXPECT_EQ(needs_hint_rebuild(s.hint, s.text, 0, s.now_ms), s.rebuild);
        }
    }
}

TEST_F(KeycapPromptKeys, TheThirtyThirdHintEmptiesTheRegistry) {
    controls::PROMPT_HINTS.menu_hints.store(1);
    // Ids run from 0x100 to 0x120; each is new, so each asks for a rebuild, including the one that
    // overflows the registry.
    for (std::uint64_t i = 0; i < 33; ++i) EXPECT_TRUE(needs_hint_rebuild(0x100 + i, "INPUT_GAME_MENU_TAB_LEFT", 0, 10));
    // The 33rd stands alone: it is known, the first is new again.
    EXPECT_FALSE(needs_hint_rebuild(0x100 + 32, "INPUT_GAME_MENU_TAB_LEFT", 0, 11));
    EXPECT_TRUE(needs_hint_rebuild(0x100, "INPUT_GAME_MENU_TAB_LEFT", 0, 12));
    // The last leaving empties the clock as well.
    controls::PROMPT_HINTS.menu_hints.store(0);
    // Both remaining hints stop being dynamic here, and each gets one last rebuild as it leaves.
    EXPECT_TRUE(needs_hint_rebuild(0x100 + 32, "INPUT_GAME_MENU_TAB_LEFT", 0, 13));
    EXPECT_TRUE(needs_hint_rebuild(0x100, "INPUT_GAME_MENU_TAB_LEFT", 0, 14));
    EXPECT_EQ(dynamic_hints_ms.load(), 0u);
}

TEST_F(KeycapPromptKeys, TheAmountHintFollowsTheAmountKeys) {
    publish("[foot]\nA = MOVE_LR*-1\nD = MOVE_LR\n", "menu");
    controls::PROMPT_HINTS.amount_follow_move.store(3);
    EXPECT_TRUE(needs_hint_rebuild(HINT_A, "~INPUTHC_0x7f725989~", 7, 10));
    EXPECT_FALSE(needs_hint_rebuild(HINT_A, "~INPUTHC_0x7f725989~", 7, 20));
    // Only the decrease key changes, from A to B; one differing key of the pair is enough to
    // rebuild.
    publish("[foot]\nB = MOVE_LR*-1\nD = MOVE_LR\n", "menu");
    EXPECT_TRUE(needs_hint_rebuild(HINT_A, "~INPUTHC_0x7f725989~", 7, 30));
    EXPECT_FALSE(keycap_state_lock.is_locked());
}

}  // namespace
}  // namespace mx::keycaps
