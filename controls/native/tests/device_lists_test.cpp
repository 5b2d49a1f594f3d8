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
using testing::FakeMapperRecords;
using testing::triples;
using Lines = std::vector<std::string>;

// The runtime's bindings of three actions over the game's: E's over ENTER's
// one pad entry, W's and S's over MOVE_UD's two, F's over JUMP's one.
const std::string NATIVE = "[native]\nE = ENTER\nW = MOVE_UD-\nS = MOVE_UD+\nF = JUMP\n";
const EntryTriples PAD_ENTER = {{0x1045, 0x77, 0x100}};
const EntryTriples PAD_MOVE = {{0x3200, 0x77, 0x100}, {0x3201, 0x77, 0x101}};
const EntryTriples PAD_JUMP = {{0x1046, 0x77, 0x100}};

struct DeviceLists : ::testing::Test, DeviceGame {
    std::uint64_t enter = 0, move = 0, jump = 0;
    EntryTriples keys_enter, keys_move, keys_jump;

    // The game's mappings; the slow step binds the runtime's keys into them.
    void start(std::initializer_list<std::uint32_t> jump_codes = {0x1046}) {
        ASSERT_TRUE(records.start_with(NATIVE));
        enter = records.map_action_to_codes(action("ENTER"), {0x1045});
        move = records.map_action_to_codes(action("MOVE_UD"), {0x3200, 0x3201});
        jump = records.map_action_to_codes(action("JUMP"), jump_codes);
        step();
        keys_enter = entries_in(enter);
        keys_move = entries_in(move);
        keys_jump = entries_in(jump);
    }
    EntryTriples entries_in(std::uint64_t m) { return triples(FakeMapperRecords::entries(records.binding_in(m))); }
    // The device stage switches in a frame, the slow step after it switches
    // the lists: the slow step's DEVICE lines.
    Lines switch_to(DeviceMode mode) {
        if (mode == DeviceMode::Controller)
            h.pad_comes_in();
        else
            h.key_pressed();
        EXPECT_EQ(state().device_mode, mode);
        return device_lines();
    }
    Lines device_lines() {
        Lines out;
        for (const std::string& line : step())
            if (line.starts_with("DEVICE")) out.push_back(line);
        return out;
    }
    std::uint8_t refresh_byte() { return h.image->read<std::uint8_t>(MAPPING_REFRESH_RVA); }
};

TEST_F(DeviceLists, a_switch_to_the_pad_and_back_writes_every_record_with_one_line_each_way) {
    start();
    ASSERT_EQ(keys_enter, (EntryTriples{{0x45, 0xF000, 0x100}}));
    ASSERT_EQ(keys_move.size(), 2u);

    EXPECT_EQ(switch_to(DeviceMode::Controller), Lines{"DEVICE 3 binding lists hold their controller sources"});
    EXPECT_EQ(entries_in(enter), PAD_ENTER);
    EXPECT_EQ(entries_in(move), PAD_MOVE);
    EXPECT_EQ(entries_in(jump), PAD_JUMP);
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 1);
    EXPECT_EQ(refresh_byte(), 1);
    EXPECT_EQ(state().refresh_countdown, DEVICE_SWITCH_REFRESH_STEPS);

    // The same mode again: nothing to do. The game took the refresh; the
    // per-frame step's countdown asks for it on, the slow step does not
    // start the countdown again.
    h.image->place<std::uint8_t>(MAPPING_REFRESH_RVA, 0);
    EXPECT_EQ(device_lines(), Lines{});
    EXPECT_LT(state().refresh_countdown, DEVICE_SWITCH_REFRESH_STEPS);

    EXPECT_EQ(switch_to(DeviceMode::KeyboardMouse), Lines{"DEVICE 3 binding lists hold their keys again"});
    EXPECT_EQ(entries_in(enter), keys_enter);
    EXPECT_EQ(entries_in(move), keys_move);
    EXPECT_EQ(entries_in(jump), keys_jump);
    EXPECT_EQ(HIDDEN_MAPPINGS.catch_off.load(), 0);
    EXPECT_EQ(refresh_byte(), 1);
    EXPECT_EQ(state().refresh_countdown, DEVICE_SWITCH_REFRESH_STEPS);
}

TEST(DeviceListRecords, a_record_the_game_no_longer_holds_is_left_as_it_is) {
    struct Case {
        const char* what;
        void (*spoil)(DeviceLists&);
    } cases[] = {
        {"the mapping holds another binding",
         [](DeviceLists& t) { t.records.put_binding(t.enter, t.records.binding_of_codes({0x1045})); }},
        {"the mapping holds no binding", [](DeviceLists& t) { t.records.put_binding(t.enter, 0); }},
        {"the mapping is unreadable", [](DeviceLists& t) { t.h.game.unreadable.push_back({t.enter, t.enter + 0x48}); }},
        {"the binding's entries are unreadable",
         [](DeviceLists& t) {
             const std::uint64_t entries = t.records.binding_in(t.enter) + 16;
             t.h.game.unreadable.push_back({entries, entries + 12});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Run : DeviceLists {
            void TestBody() override {}
        } t;
        t.start();
        const std::uint64_t binding = t.records.binding_in(t.enter);
        c.spoil(t);
        std::uint8_t before[16 + 12];
        std::memcpy(before, reinterpret_cast<const void*>(binding), sizeof before);

        EXPECT_EQ(t.switch_to(DeviceMode::Controller), Lines{"DEVICE 3 binding lists hold their controller sources"});
        EXPECT_EQ(std::memcmp(before, reinterpret_cast<const void*>(binding), sizeof before), 0);
        EXPECT_EQ(t.entries_in(t.jump), PAD_JUMP);  // the other records are switched
        t.h.game.unreadable.clear();
    }
}

// A game binding without entries gets no binding of the runtime's, so no
// record: the switch counts and writes the others and leaves it alone.
TEST_F(DeviceLists, a_game_binding_without_entries_makes_no_record_and_stays_as_it_is) {
    start({});
    EXPECT_EQ(keys_jump, EntryTriples{});
    EXPECT_EQ(switch_to(DeviceMode::Controller), Lines{"DEVICE 2 binding lists hold their controller sources"});
    EXPECT_EQ(entries_in(jump), EntryTriples{});
    EXPECT_EQ(entries_in(enter), PAD_ENTER);
}

// The native stage makes a binding's key list as long as the game's list, so
// lists of two lengths come only from a record built here: the bound against
// a record whose lists differ, on the switch itself.
struct UnevenRecords : ::testing::Test, DeviceGame {
    using Entries = std::vector<GameSourceEntry>;
    void SetUp() override { ASSERT_TRUE(records.start_with("[native]\n")); }
    // A binding of the runtime's holding `keys` inline, stored into a
    // mapping of the game's in place of a binding with `pad`.
    void add_swap(const Entries& keys, const Entries& pad) {
        std::uint64_t binding = allocate_runtime_binding(base(), keys);
        BindingSwap swap;
        swap.key_entries.append(std::span<const GameSourceEntry>(keys));
        swap.controller_entries.append(std::span<const GameSourceEntry>(pad));
        swap.binding = binding;
        swap.mapping = records.mapping(0x20100, binding);
        state().binding_swaps.push_back(std::move(swap));
    }
    EntryTriples inline_entries(std::size_t record, std::uint32_t n) {
        Entries out(n);
        std::memcpy(out.data(), reinterpret_cast<const void*>(state().binding_swaps[record].binding + 16), 12 * n);
        return triples(out);
    }
};

TEST_F(UnevenRecords, no_more_entries_are_written_than_both_lists_hold) {
    const Entries pad_2 = {{0x3200, 0x77, 0x201}, {0x3201, 0x77, 0x200}};
    // Three keys over two controller entries; one key over two.
    add_swap({{0x41, 0xF000, 1}, {0x42, 0xF000, 2}, {0x43, 0xF000, 3}}, pad_2);
    add_swap({{0x45, 0xF000, 0x100}}, pad_2);
    const std::uint64_t second = state().binding_swaps[1].binding;
    std::uint8_t past_end[12];
    std::memcpy(past_end, reinterpret_cast<const void*>(second + 16 + 12), sizeof past_end);

    h.pad_comes_in();
    step();
    EXPECT_EQ(inline_entries(0, 3), (EntryTriples{{0x3200, 0x77, 0x201}, {0x3201, 0x77, 0x200}, {0x43, 0xF000, 3}}));
    EXPECT_EQ(inline_entries(1, 1), (EntryTriples{{0x3200, 0x77, 0x201}}));
    EXPECT_EQ(std::memcmp(past_end, reinterpret_cast<const void*>(second + 16 + 12), sizeof past_end), 0);
}

}  // namespace
}  // namespace mx::controls
