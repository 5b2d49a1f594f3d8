// The runtime's bindings switched between their key entries and the game's
// controller entries when the device mode changes: every record the game
// still holds is written, the catch and the game's refresh follow, and the
// DEVICE line counts every record.

#include "controls/native/device_lists.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/input/device_mode.h"
#include "controls/tests/harness_devices.h"

namespace mx::controls {
namespace {

using testing::DeviceGame;
using testing::EngineHarness;
using testing::EntryTriples;
using testing::triples;
using Lines = std::vector<std::string>;
using Entries = std::vector<GameSourceEntry>;

const Entries KEYS_1 = {{0x45, 0xF000, 0x100}};
const Entries PAD_1 = {{0x1045, 0x77, 0x100}};
const Entries KEYS_2 = {{0x57, 0xF000, 0x201}, {0x53, 0xF000, 0x200}};
const Entries PAD_2 = {{0x3200, 0x77, 0x201}, {0x3201, 0x77, 0x200}};

struct DeviceLists : ::testing::Test, DeviceGame {
    bool changed = false;

    void SetUp() override { ASSERT_TRUE(records.start_with("[native]\n")); }

    // A binding of the runtime's holding `keys` inline, stored into a
    // mapping of the game's in place of a binding with `pad`; the mapping
    // comes back.
    std::uint64_t add_swap(const Entries& keys, const Entries& pad) {
        std::uint64_t binding = allocate_runtime_binding(base(), keys);
        std::uint64_t mapping = records.mapping(0x20100, binding);
        BindingSwap swap;
        swap.key_entries.append(std::span<const GameSourceEntry>(keys));
        swap.controller_entries.append(std::span<const GameSourceEntry>(pad));
        swap.binding = binding;
        swap.mapping = mapping;
        state().binding_swaps.push_back(std::move(swap));
        return mapping;
    }
    EntryTriples inline_entries(std::size_t record, std::uint32_t n) {
        Entries out(n);
        std::memcpy(out.data(), reinterpret_cast<const void*>(state().binding_swaps[record].binding + 16), 12 * n);
        return triples(out);
    }
    Lines switch_to(DeviceMode mode) {
        state().device_mode = mode;
        changed = switch_device_lists(SlowStep{.game_base = base()}, state(), state(), state().run_log).switched;
        Lines lines = EngineHarness::messages(state().run_log);
        state().run_log.buffer.clear();
        return lines;
    }
    std::uint8_t refresh_byte() { return h.image->read<std::uint8_t>(MAPPING_REFRESH_RVA); }
};

TEST_F(DeviceLists, a_switch_to_the_pad_and_back_writes_every_record_with_one_line_each_way) {
    add_swap(KEYS_1, PAD_1);
    add_swap(KEYS_2, PAD_2);
    add_swap(KEYS_1, PAD_1);

    EXPECT_EQ(switch_to(DeviceMode::Controller), Lines{"DEVICE 3 binding lists hold their controller sources"});
    EXPECT_TRUE(changed);
    EXPECT_EQ(inline_entries(0, 1), triples(PAD_1));
    EXPECT_EQ(inline_entries(1, 2), triples(PAD_2));
    EXPECT_EQ(inline_entries(2, 1), triples(PAD_1));
    EXPECT_EQ(state().lists_hold_controller, 1);
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 1);
    EXPECT_EQ(refresh_byte(), 1);
    EXPECT_EQ(state().refresh_countdown, DEVICE_SWITCH_REFRESH_STEPS);

    // The same mode again: nothing to do.
    state().refresh_countdown = 0;
    h.image->place<std::uint8_t>(MAPPING_REFRESH_RVA, 0);
    EXPECT_EQ(switch_to(DeviceMode::Controller), Lines{});
    EXPECT_FALSE(changed);
    EXPECT_EQ(refresh_byte(), 0);
    EXPECT_EQ(state().refresh_countdown, 0);

    EXPECT_EQ(switch_to(DeviceMode::KeyboardMouse), Lines{"DEVICE 3 binding lists hold their keys again"});
    EXPECT_TRUE(changed);
    EXPECT_EQ(inline_entries(0, 1), triples(KEYS_1));
    EXPECT_EQ(inline_entries(1, 2), triples(KEYS_2));
    EXPECT_EQ(state().lists_hold_controller, 0);
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 0);
    EXPECT_EQ(refresh_byte(), 1);
    EXPECT_EQ(state().refresh_countdown, DEVICE_SWITCH_REFRESH_STEPS);
}

TEST_F(DeviceLists, a_record_the_game_no_longer_holds_or_with_an_empty_list_is_left_as_it_is) {
    struct Case {
        const char* what;
        Entries keys, pad;
        void (*spoil)(DeviceLists&, std::uint64_t mapping);
    } cases[] = {
        {"the mapping holds another binding", KEYS_1, PAD_1,
         [](DeviceLists& t, std::uint64_t m) { t.records.put_binding(m, t.records.binding_of_codes({0x1045})); }},
        {"the mapping holds no binding", KEYS_1, PAD_1, [](DeviceLists& t, std::uint64_t m) { t.records.put_binding(m, 0); }},
        {"the mapping is unreadable", KEYS_1, PAD_1,
         [](DeviceLists& t, std::uint64_t m) { t.h.game.unreadable.push_back({m, m + 0x48}); }},
        {"the binding's entries are unreadable", KEYS_1, PAD_1,
         [](DeviceLists& t, std::uint64_t) {
             const std::uint64_t entries = t.state().binding_swaps[0].binding + 16;
             t.h.game.unreadable.push_back({entries, entries + 12});
         }},
        {"no controller entries", KEYS_1, {}, [](DeviceLists&, std::uint64_t) {}},
        {"no entries at all", {}, {}, [](DeviceLists&, std::uint64_t) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        state().binding_swaps = BindingSwaps{};
        state().device_mode = DeviceMode::KeyboardMouse;
        state().lists_hold_controller = 0;
        std::uint64_t kept = add_swap(c.keys, c.pad);
        add_swap(KEYS_1, PAD_1);
        c.spoil(*this, kept);
        const std::uint64_t binding = state().binding_swaps[0].binding;
        std::uint8_t before[16 + 12];
        std::memcpy(before, reinterpret_cast<const void*>(binding), sizeof before);

        EXPECT_EQ(switch_to(DeviceMode::Controller), Lines{"DEVICE 2 binding lists hold their controller sources"});
        EXPECT_EQ(std::memcmp(before, reinterpret_cast<const void*>(binding), sizeof before), 0);
        EXPECT_EQ(inline_entries(1, 1), triples(PAD_1));  // the other record is switched
        h.game.unreadable.clear();
    }
}

TEST_F(DeviceLists, no_more_entries_are_written_than_both_lists_hold) {
    // Three keys over two controller entries; one key over two.
    add_swap({{0x41, 0xF000, 1}, {0x42, 0xF000, 2}, {0x43, 0xF000, 3}}, PAD_2);
    add_swap(KEYS_1, PAD_2);
    const std::uint64_t second = state().binding_swaps[1].binding;
    std::uint8_t past_end[12];
    std::memcpy(past_end, reinterpret_cast<const void*>(second + 16 + 12), sizeof past_end);

    switch_to(DeviceMode::Controller);
    EXPECT_EQ(inline_entries(0, 3), (EntryTriples{{0x3200, 0x77, 0x201}, {0x3201, 0x77, 0x200}, {0x43, 0xF000, 3}}));
    EXPECT_EQ(inline_entries(1, 1), (EntryTriples{{0x3200, 0x77, 0x201}}));
    EXPECT_EQ(std::memcmp(past_end, reinterpret_cast<const void*>(second + 16 + 12), sizeof past_end), 0);
}

}  // namespace
}  // namespace mx::controls
