/*
 * Runs whole controls steps against a fake input mapper and checks what reaches the game's side.
 * Each test gives the fixture a configuration text, adds actions to the mapper, and calls step
 * with the keys that are down. The results are read back from the recorded input-entry calls, the
 * action's value block with its ring, stamp and flags, and the log lines. State carries over from
 * step to step within a test, so the order of the steps is part of what is tested.
 */
#include "controls/bindings/action_values.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <string>

#include "controls/exchange/action_read_watch.h"
#include "controls/tests/values_fixture.h"

namespace mx::controls {
namespace {

using testing::ValuesFixture;

// Two numberings are in play: the index in the action table (6, 0x31) and the mapper's id (5, 9).
// The log shows both, as Some(6) and as index 0x5.
constexpr config::ActionIndex LOOK_LR = 6;
constexpr config::ActionIndex JUMP = 0x31;
constexpr std::uint16_t LOOK_ID = 5;
constexpr std::uint16_t JUMP_ID = 9;
// The virtual key codes of letters equal their capital ASCII codes.
constexpr std::uint16_t HALF = 'H', FULL = 'J', LOOK = 'L';

// Copies the bytes out, because a field at an arbitrary offset in a byte array may not be read
// through a cast pointer.
template <class T>
T at(const std::uint8_t* bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

std::size_t count_of(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// ---- native actions ----------------------------------------------------------

TEST(NativeActions, a_listed_action_goes_through_the_games_input_entry_every_frame) {
    struct Case {
        bool device;
        // With device 0x12 the expected source is 0x12 * 256 + 1 = 0x1201.
        std::uint32_t source;
    } cases[] = {{true, 0x12 * 256 + 1}, {false, 0xF000FF}};  // a failed link gives the runtime's id
    for (const Case& c : cases) {
        ValuesFixture f("[options]\nnative_actions = LOOK_LR, NOPE\n[foot]\nL = LOOK_LR*0.5\n");
        f.mapper.add_action(LOOK_LR, LOOK_ID);
        // Left out in the second case, so that the device lookup finds nothing.
        if (c.device) f.mapper.set_device(LOOK_ID, 0x12);
        f.step({LOOK});
        f.step({LOOK});
        f.step({});  // value 0: nothing sent
        ASSERT_EQ(f.mapper.input_entries.size(), 2u);
        const auto& call = f.mapper.input_entries[0];
        EXPECT_EQ(at<std::uint16_t>(call.event, 24), LOOK_ID);
        EXPECT_EQ(call.event[26], 1);
        EXPECT_EQ(at<std::uint32_t>(call.event, 44), 1u);
        // Bytes 27 to 43 and 48 to 55 are not checked; the ranges here and below must stay zero.
        for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(call.event[i], 0) << i;
        for (std::size_t i = 56; i < 96; ++i) EXPECT_EQ(call.event[i], 0) << i;
        EXPECT_EQ(call.pair_source, c.source);
        EXPECT_EQ(call.pair_value, 0.5f);
        EXPECT_EQ(call.one, 1u);
        EXPECT_EQ(call.value_bits, std::bit_cast<std::uint32_t>(0.5f));
        EXPECT_EQ(call.key, f.mapper.key_of(LOOK_ID));
        auto lines = f.lines_with("NATIVE");
        // NOPE is not in the action table: it is listed with None and does not stop LOOK_LR from
        // being sent. The line appears once although three steps ran.
        EXPECT_EQ(count_of(lines, "NATIVE on for [\"LOOK_LR\", \"NOPE\"] -> ids [Some(6), None]"), 1u);
        char sent[160];
        std::snprintf(sent, sizeof sent,
                      "NATIVE LOOK_LR: sent through the game's input entry (index 0x5, scheme 1, source %#x)",
                      c.source);
        EXPECT_EQ(count_of(lines, sent), 1u);
        // Two sends, yet one line about sending: the report is made once per action, not per call.
        EXPECT_EQ(lines.size(), 2u);
    }
}

TEST(NativeActions, an_object_elsewhere_than_the_list_says_is_never_sent) {
    ValuesFixture f("[options]\nnative_actions = LOOK_LR\n[foot]\nL = LOOK_LR\n");
    f.mapper.add_action(LOOK_LR, LOOK_ID);
    f.mapper.add_action(JUMP, JUMP_ID);
    // Asking the mapper for id 5 now yields JUMP's object, so a send by that id would move the
    // wrong action.
    f.mapper.answer(LOOK_ID, f.mapper.object_address(JUMP_ID));
    f.step({LOOK});
    f.step({LOOK});
    EXPECT_TRUE(f.mapper.input_entries.empty());
    char line[200];
    std::snprintf(line, sizeof line,
                  "NATIVE LOOK_LR: index 0x5 does not point at the action (%#llx vs %#llx); not sent",
                  static_cast<unsigned long long>(f.mapper.object_address(LOOK_ID)),
                  static_cast<unsigned long long>(f.mapper.object_address(JUMP_ID)));
    // The first address is the action's own object, the second the one found under the index. Two
    // steps were refused, but the line is written once.
    EXPECT_EQ(count_of(f.lines(), line), 1u);
}

TEST(NativeActions, an_object_that_cannot_be_read_is_never_sent) {
    ValuesFixture f("[options]\nnative_actions = LOOK_LR\n[foot]\nL = LOOK_LR\n");
    f.mapper.add_action(LOOK_LR, LOOK_ID);
    const std::uint64_t object = f.mapper.object_address(LOOK_ID);
    // Makes eight bytes inside the object unreadable, while its address stays the right one.
    f.h.game.unreadable.push_back({object + 0x10, object + 0x18});
    f.step({LOOK});
    EXPECT_TRUE(f.mapper.input_entries.empty());
}

TEST(NativeActions, display_names_come_from_the_file_else_the_index) {
    ValuesFixture f("[foot]\nJ = JUMP\n");
    EXPECT_EQ(action_display_name(*f.state, JUMP).view(), "JUMP");
    // No line of the file names action 26, so it shows as its index in three hex digits: 26 is
    // 0x1a, hence #01a.
    EXPECT_EQ(action_display_name(*f.state, 26).view(), "#01a");
}

// ---- direct writes -------------------------------------------------------------

// J presses JUMP fully, H half way.
struct WriteFixture : ValuesFixture {
    // NOPE in the list shows that an unknown name does not keep JUMP from being written. The frame
    // and the time are fixed here because stamps and ring entries are computed from them.
    explicit WriteFixture(std::uint32_t ring_size = 4)
        : ValuesFixture("[options]\nwrite_actions = JUMP, NOPE\n[foot]\nJ = JUMP\nH = JUMP*0.5\n") {
        mapper.add_action(JUMP, JUMP_ID, ring_size);
        mapper.set_game_frame(0x100);
        mapper.set_game_time(1000);
    }
    testing::FakeInputMapper::ValueBlock& block() { return mapper.block(JUMP_ID); }
    // Null while no write state exists for JUMP, which is how the tests see that the runtime has
    // let go of the record.
    const WriteState* write_state() { return state->write_states.find(JUMP); }
};

TEST(DirectWrites, a_press_is_written_as_the_game_writes_a_real_change) {
    WriteFixture f;
    f.block() = {};
    f.block().source = 0x301;
    f.block().ring_size = 4;
    f.block().ring = reinterpret_cast<std::uintptr_t>(f.mapper.action(JUMP_ID).ring.data());
    // Frame 0x100 + 0x24 is 0x124, so the low byte 0x77 becomes 0x24; the middle bytes ABCD must
    // survive, and the top byte goes from 0 to 1.
    f.mapper.set_stamp(JUMP_ID, 0x00ABCD77);
    f.mapper.set_flags(JUMP_ID, 0x12);
    f.step({FULL});
    auto& b = f.block();
    EXPECT_EQ(b.source, 0xF000FFu);
    EXPECT_EQ(b.value, 1.0f);
    EXPECT_EQ(b.previous_source, 0x301u);
    EXPECT_EQ(b.previous, 0.0f);
    // Stamp byte 0 the frame + 0x24 before any real change, byte 3 set.
    EXPECT_EQ(f.mapper.stamp(JUMP_ID), 0x01ABCD24u);
    // Of the earlier 0x12, bit 0x10 is cleared and 0x02 is kept; going from 0 to pressed adds
    // 0x05.
    EXPECT_EQ(f.mapper.flags(JUMP_ID), 0x02 | 0x05);
    // The index moves on before the entry is stored, so the first entry lands in slot 1 and slot 0
    // stays unused until the ring wraps.
    EXPECT_EQ(b.ring_index, 1u);
    EXPECT_EQ(b.ring_fill, 1u);
    const auto& entry = f.mapper.action(JUMP_ID).ring[1];
    EXPECT_EQ(entry.source, 0xF000FFu);
    EXPECT_EQ(entry.value, 1.0f);
    EXPECT_EQ(entry.time, 1000u);

    // A change of value: the pressed bit alone.
    f.step({HALF});
    // The flags were 0x07: bit 0x04 goes away, because the action was already pressed before this
    // change.
    EXPECT_EQ(f.mapper.flags(JUMP_ID), 0x02 | 0x01);
    EXPECT_EQ(b.ring_index, 2u);
    EXPECT_EQ(b.previous, 1.0f);
    // The same value again: no ring entry.
    f.step({HALF});
    EXPECT_EQ(b.ring_index, 2u);
    EXPECT_EQ(b.ring_fill, 2u);
}

TEST(DirectWrites, the_ring_wraps_at_its_size_and_an_odd_size_is_left_alone) {
    {
        WriteFixture f(2);
        // Three changes in a ring of two use slots 1, 0 and 1. Slot 0 therefore holds the middle
        // value 0.5, and the fill stops at 2.
        for (std::uint16_t key : {FULL, HALF, FULL}) f.step({key});
        EXPECT_EQ(f.block().ring_index, 1u);
        EXPECT_EQ(f.block().ring_fill, 2u);
        EXPECT_EQ(f.mapper.action(JUMP_ID).ring[0].value, 0.5f);
    }
    // With either size the value itself is still written; only the ring and its counters stay as
    // they were.
    for (std::uint32_t size : {0u, 1025u}) {
        WriteFixture f(size);
        f.step({FULL});
        EXPECT_EQ(f.block().value, 1.0f) << size;
        EXPECT_EQ(f.block().ring_index, 0u) << size;
        EXPECT_EQ(f.block().ring_fill, 0u) << size;
        EXPECT_EQ(f.mapper.action(JUMP_ID).ring[1].value, 0.0f) << size;
    }
}

// A ring pointer that passes the plausibility test but points at memory the
// game released: the value is written, the ring is left alone.
TEST(DirectWrites, a_ring_in_memory_that_cannot_be_read_is_not_written) {
    const long page = sysconf(_SC_PAGESIZE);
    // The page is mapped without any access, so its address is real but a plain read of it would
    // end the test process.
    void* no_access = mmap(nullptr, page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(no_access, MAP_FAILED);
    WriteFixture f;
    f.block().ring = reinterpret_cast<std::uintptr_t>(no_access);
    f.step({FULL});
    EXPECT_EQ(f.block().value, 1.0f);
    EXPECT_EQ(f.block().ring_index, 0u);
    EXPECT_EQ(f.block().ring_fill, 0u);
    EXPECT_EQ(f.mapper.flags(JUMP_ID), 0x05);
    munmap(no_access, page);
}

TEST(DirectWrites, a_release_is_written_once_and_then_the_record_is_the_games) {
    WriteFixture f;
    for (int i = 0; i < 5; ++i) f.step({FULL});
    ASSERT_NE(f.write_state(), nullptr);
    // The first write has no earlier one to compare with; the four after it each found their value
    // still in place.
    EXPECT_EQ(f.write_state()->kept, 4u);
    // The release must clear 0x05 from 0x17 and leave 0x12, bits that do not belong to the press.
    f.mapper.set_flags(JUMP_ID, 0x15 | 0x02);

    // The first step at 0 writes 0 once, with the runtime's source.
    f.step({});
    EXPECT_EQ(f.block().value, 0.0f);
    EXPECT_EQ(f.block().source, 0xF000FFu);
    EXPECT_EQ(f.mapper.flags(JUMP_ID), 0x10 | 0x02);
    ASSERT_NE(f.write_state(), nullptr);
    // The release write also compares first, and found the last 1.0 untouched.
    EXPECT_EQ(f.write_state()->kept, 5u);
    EXPECT_EQ(f.write_state()->changed, 0u);

    // The second removes the state and writes nothing; later ones leave the
    // game's own value alone.
    f.block().value = 0.75f;
    f.block().source = 0x301;
    // The frame moves on in the loop so that a stray write would show: at frame 0x201 the low byte
    // would become 0x25, where writes at frame 0x100 give 0x24.
    std::uint32_t stamp = f.mapper.stamp(JUMP_ID);
    for (int i = 0; i < 3; ++i) {
        f.mapper.set_game_frame(0x200 + i);
        f.step({});
        EXPECT_EQ(f.write_state(), nullptr);
        EXPECT_EQ(f.block().value, 0.75f);
        EXPECT_EQ(f.block().source, 0x301u);
        EXPECT_EQ(f.mapper.stamp(JUMP_ID), stamp);
        EXPECT_EQ(f.mapper.flags(JUMP_ID), 0x10 | 0x02);
    }
}

TEST(DirectWrites, a_press_carries_the_source_the_games_own_reads_saw_last) {
    WriteFixture f;
    f.step({FULL});
    // Indexed by the table index, not by the mapper's id. The next write must take this source in
    // place of 0xF000FF, which the first press left and which now becomes the previous source.
    ACTION_READ_WATCH.last_game_source[JUMP].store(0x301);  // as the read redirect records the game's read
    f.step({FULL});
    EXPECT_EQ(f.block().source, 0x301u);
    EXPECT_EQ(f.block().previous_source, 0xF000FFu);
}

TEST(DirectWrites, a_value_the_game_changed_between_writes_counts_as_changed) {
    WriteFixture f;
    f.step({FULL});
    f.block().value = 0.25f;
    f.step({FULL});
    // Two writes make one comparison: 0.25 was found where 1.0 had been written, so it counts as
    // changed and not as kept.
    EXPECT_EQ(f.write_state()->changed, 1u);
    EXPECT_EQ(f.write_state()->kept, 0u);
}

TEST(DirectWrites, an_implausible_value_block_is_skipped) {
    // One very low address, one very high, and 0x20002 as a marker: the real block's address is
    // known only once the fixture exists, and the marker is replaced by that address plus 2, which
    // is misaligned.
    for (std::uint64_t pointer : {0x1234ull, 0x7FFFFFFFFFFFull, 0x20002ull}) {
        WriteFixture f;
        std::uint64_t block = reinterpret_cast<std::uintptr_t>(&f.block());
        f.mapper.set_block_pointer(JUMP_ID, pointer == 0x20002 ? block + 2 : pointer);
        f.mapper.set_stamp(JUMP_ID, 0x55);
        f.step({FULL});
        EXPECT_EQ(f.block().value, 0.0f) << pointer;
        // The stamp and the flags lie outside the block, yet they must stay untouched too: the
        // whole write is skipped, not just the value.
        EXPECT_EQ(f.mapper.stamp(JUMP_ID), 0x55u) << pointer;
        EXPECT_EQ(f.mapper.flags(JUMP_ID), 0) << pointer;
    }
}

TEST(DirectWrites, a_real_change_of_the_games_teaches_the_stamp_offset) {
    WriteFixture f;
    f.mapper.set_stamp(JUMP_ID, 0x01000010);
    f.step({});  // the stamp is noted
    // The mask leaves 0x01000050. The offset is the stamp's low byte less the frame's: 0x50 - 0x30
    // = 0x20.
    f.mapper.set_stamp(JUMP_ID, 0x01000150 & 0x010000FF);
    f.mapper.set_game_frame(0x130);
    f.block().source = 0x301;
    f.step({});
    EXPECT_EQ(f.lines_with("STAMP"),
              std::vector<std::string>{"STAMP JUMP: real change, stamp 0x1000050, frame 0x130, offset 0x20"});
    EXPECT_TRUE(f.state->stamp_offset.learned);
    EXPECT_EQ(f.state->stamp_offset.offset, 0x20u);

    // The same offset again writes no second line.
    f.mapper.set_stamp(JUMP_ID, 0x01000051);
    // 0x51 - 0x31 is 0x20 again, so there is nothing new to report.
    f.mapper.set_game_frame(0x131);
    f.step({});
    EXPECT_EQ(f.lines_with("STAMP").size(), 1u);

    f.mapper.set_game_frame(0x140);
    f.step({FULL});
    // 0x40 + 0x20 = 0x60; the offset used before learning, 0x24, would have given 0x64.
    EXPECT_EQ(f.mapper.stamp(JUMP_ID) & 0xFF, 0x60u);

    // The runtime's own writes teach nothing.
    f.step({});
    f.step({});
    // At frame 0x140 this stamp would teach 0x99 - 0x40 = 0x59; the learned 0x20 must stay.
    f.mapper.set_stamp(JUMP_ID, 0x01000099);
    f.step({});
    EXPECT_EQ(f.state->stamp_offset.offset, 0x20u);
}

TEST(OptionLists, an_action_listed_many_times_acts_once_a_step) {
    std::string names = "LOOK_LR";
    // Adds JUMP and INPUT_JUMP a thousand times each, with commas and blanks mixed as separators.
    for (int i = 0; i < 2000; ++i) names += i % 2 ? " INPUT_JUMP" : ", JUMP";
    ValuesFixture f("[options]\nwrite_actions = " + names + "\nnative_actions = " + names +
                    "\n[foot]\nJ = JUMP\nL = LOOK_LR\n");
    f.mapper.add_action(JUMP, JUMP_ID, 4);
    f.mapper.add_action(LOOK_LR, LOOK_ID);
    auto& block = f.mapper.block(JUMP_ID);
    block = {};
    block.source = 0x301;
    block.ring_size = 4;
    block.ring = reinterpret_cast<std::uintptr_t>(f.mapper.action(JUMP_ID).ring.data());
    f.step({FULL, LOOK});
    // One write: the game's own value is what the record keeps as previous.
    EXPECT_EQ(block.value, 1.0f);
    // A second write in the same step would have found the runtime's own 0xF000FF and 1.0, and
    // stored those as the previous source and value.
    EXPECT_EQ(block.previous_source, 0x301u);
    EXPECT_EQ(block.previous, 0.0f);
    EXPECT_EQ(block.ring_fill, 1u);
    // JUMP stands in both lists, so it is sent through the input entry as well as written
    // directly.
    EXPECT_EQ(f.mapper.input_entries.size(), 2u);  // JUMP and LOOK_LR, once each
}

TEST(OptionLists, the_native_line_lists_what_fits_into_4_kib_and_counts_the_rest) {
    std::string names;
    // Every third name is LOOK_LR, a thousand in all; the other two thousand are distinct and
    // unknown.
    for (int i = 0; i < 3000; ++i) names += i % 3 ? " NOPE_" + std::to_string(i) : " LOOK_LR";
    ValuesFixture f("[options]\nnative_actions =" + names + "\n[foot]\nL = LOOK_LR\n");
    f.mapper.add_action(LOOK_LR, LOOK_ID);
    f.step({LOOK});
    f.step({LOOK});
    std::vector<std::string> lists;
    for (const std::string& line : f.lines_with("NATIVE"))
        if (line.starts_with("NATIVE on for")) lists.push_back(line);
    ASSERT_EQ(lists.size(), 1u);
    const std::string& line = lists[0];
    // The line repeats LOOK_LR as often as the file lists it; only the sending treats it as one
    // action.
    EXPECT_TRUE(line.starts_with("NATIVE on for [\"LOOK_LR\", \"NOPE_1\", \"NOPE_2\", \"LOOK_LR\", ")) << line.substr(0, 80);
    // 4096 bytes for the lists, and 80 more for the fixed words around them and the closing count.
    EXPECT_LE(line.size(), 4096u + 80u);
    const std::size_t names_listed = static_cast<std::size_t>(std::count(line.begin(), line.end(), '"')) / 2;
    std::size_t ids = 0;
    // Hops from one capital S or N to the next, starting behind the names, so that the N in NOPE
    // is not counted.
    for (std::size_t at = line.find("-> ids ["); at != std::string::npos; at = line.find_first_of("SN", at + 1))
        if (line.compare(at, 5, "Some(") == 0 || line.compare(at, 4, "None") == 0) ++ids;
    // The cut must drop a name and its id together, or the two lists would no longer match by
    // position.
    EXPECT_EQ(ids, names_listed);
    EXPECT_TRUE(line.ends_with("]; " + std::to_string(3000 - names_listed) + " more name(s) not listed"))
        << line.substr(line.size() - 60);
    // One send for each of the two steps, however often the name is listed.
    EXPECT_EQ(f.mapper.input_entries.size(), 2u);
}

}  // namespace
}  // namespace mx::controls
