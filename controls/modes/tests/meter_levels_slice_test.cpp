// The pressure level's road to the game's own reads: the meter key held in
// the system's key state and mouse motion set the level; the game's own
// value and pressed bit of a pressure action, read through the redirected
// main value site and a pressed-bit call site, then come back scaled, a
// level at 0 reads as let go, and the open meter's read watch stamps the
// read. Nothing is set by hand between the meter and the redirects.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/hooks/value_redirects.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/fake_input_mapper.h"
#include "standin/value_code.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeInputMapper;

using ReadFn = const GameActionValue*(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint32_t,
                                                                  std::uint64_t);
using PressedFn = bool(__attribute__((ms_abi)) *)(std::uint64_t);

constexpr config::ActionIndex SCRIPT_LT = 707;
constexpr std::uint16_t SCRIPT_LT_ID = 40;
constexpr std::uint16_t LALT = 0xA4;
constexpr std::uint32_t GAME_SOURCE = 0x51;

std::uint64_t pack(std::int32_t dx, std::int32_t dy) {
    return static_cast<std::uint32_t>(dx) | static_cast<std::uint64_t>(static_cast<std::uint32_t>(dy)) << 32;
}

struct Slice {
    EngineHarness h;
    std::unique_ptr<FakeInputMapper> mapper;
    std::uint64_t t = 10'000;

    Slice() {
        new (&ACTION_READ_WATCH) ActionReadWatch{};
        standin::place_value_read_callers(*h.image);
        // The game's own pressed bit: its trigger is held (mov al, 1; ret).
        const std::uint8_t pressed[] = {0xB0, 0x01, 0xC3};
        h.image->place_bytes(standin::GAME_PRESSED_BIT, pressed);
        mapper = std::make_unique<FakeInputMapper>(*h.image);
        mapper->add_action(SCRIPT_LT, SCRIPT_LT_ID);
        // The game's own full press of its trigger, as its device wrote it.
        mapper->block(SCRIPT_LT_ID) = {.source = GAME_SOURCE, .value = 1.0f, .previous_source = GAME_SOURCE,
                                       .previous = 1.0f};
        h.game.set_player(true);
        h.game.has_control = true;
        EXPECT_TRUE(h.start_with("[options]\npressure_actions = SCRIPT_LT SCRIPT_RT\npressure_counts = 100\n"
                                 "pressure_note = off\n"));
    }
    ~Slice() { new (&ACTION_READ_WATCH) ActionReadWatch{}; }

    // One step with the meter key held or not and this motion gathered.
    void step(bool alt, std::int32_t dy = 0) {
        h.game.system_keys.clear();
        if (alt) h.game.system_keys.insert(LALT);
        MOUSE_EXCHANGE.motion.store(pack(0, dy));
        h.frame_at(t += 16);
    }
    const GameActionValue& read() {
        auto fn = reinterpret_cast<ReadFn>(h.image->base() +
                                           standin::action_value_caller(standin::GAME_ACTION_VALUE_MAIN_SITE));
        return *fn(0, 0, 0, mapper->key_of(SCRIPT_LT_ID));
    }
    bool pressed() {
        auto fn = reinterpret_cast<PressedFn>(h.image->base() +
                                              standin::plain_caller(standin::GAME_PRESSED_BIT_CALL_SITES[0]));
        return fn(mapper->object_address(SCRIPT_LT_ID));
    }
};

TEST(MeterLevelsSlice, the_level_the_mouse_sets_scales_the_games_own_reads_and_zero_lets_go) {
    Slice s;
    s.step(false);
    // At 100% the game's own record comes back.
    EXPECT_EQ(static_cast<const void*>(&s.read()), static_cast<const void*>(&s.mapper->block(SCRIPT_LT_ID)));
    EXPECT_TRUE(s.pressed());

    s.step(true);
    s.step(true, 150);  // down past the bottom: 0%
    // The scales of a step carry the previous step's motion.
    EXPECT_EQ(s.read().value, 1.0f);
    s.step(true);
    const GameActionValue& zero = s.read();
    EXPECT_EQ(zero.value, 0.0f);
    EXPECT_EQ(zero.previous, 1.0f);  // the scale this step's exchange replaced was 100%
    EXPECT_EQ(zero.source, GAME_SOURCE);
    EXPECT_FALSE(s.pressed());
    // The open meter asked for stamps; the read just made took this step's tick.
    EXPECT_NE(ACTION_READ_WATCH.flags.load() & READ_WATCH_PRESSURE, 0u);
    EXPECT_EQ(ACTION_READ_WATCH.last_read_tick[SCRIPT_LT].load(), FRAME_DRIVER.tick.load());

    s.step(true, -40);  // up: 40%
    s.step(false);
    const GameActionValue& raised = s.read();
    EXPECT_FLOAT_EQ(raised.value, 0.4f);
    EXPECT_FLOAT_EQ(raised.previous, 0.0f);  // the scale this step's exchange replaced
    EXPECT_TRUE(s.pressed());
    s.step(false);
    EXPECT_FLOAT_EQ(s.read().previous, 0.4f);
    // Closed and no gauge: the watch is no longer asked for.
    EXPECT_EQ(ACTION_READ_WATCH.flags.load() & READ_WATCH_PRESSURE, 0u);

    std::vector<std::string> lines;
    for (const std::string& line : s.h.new_lines())
        if (line.starts_with("PRESSURE")) lines.push_back(line);
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "PRESSURE meter open (held): the mouse sets it (100%)",
                         "PRESSURE meter turned back up at 40%: a new press of the held trigger buttons",
                         "PRESSURE meter closed at 40%"}));
}

}  // namespace
}  // namespace mx::controls
