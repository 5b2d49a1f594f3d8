// The F11 dump over the engine harness's fake image: the game's input data
// laid out by harness_dump.h, the player's weapons by weapon_game.h.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "controls/diagnostics/state_dump.h"
#include "controls/tests/engine_harness.h"
#include "controls/tests/harness_dump.h"

namespace mx::controls {
namespace {

using testing::DumpGame;
using testing::EngineHarness;

// The # flag puts 0x only before a nonzero value, so hex(0) gives "0" while the dump prints 0x0;
// expectations with a zero address therefore spell it out.
std::string hex(std::uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "%#lx", static_cast<unsigned long>(v));
    return text;
}

// Copies every line into a string of its own, so the result outlives the Vec that dump() passes as
// a temporary, and gtest can compare and print it.
std::vector<std::string> strings(const Vec<String>& lines) {
    std::vector<std::string> out;
    for (const String& l : lines) out.emplace_back(l.view());
    return out;
}

// h is declared before game because game is built over h's image and must be destroyed first. The
// ini file is put in place before start(), and each test then shapes the image and calls dump().
struct StateDump : ::testing::Test {
    EngineHarness h;
    DumpGame game{*h.image};

    StateDump() {
        h.put_file("marlinox.ini", "[foot]\n");
        h.start();
    }
    // Takes the hash from the same table dump() hands to build_dump, so an action laid out with
    // hash(0x33) is one the dump can name: it prints as ATTACK.
    std::uint32_t hash(config::ActionIndex i) { return h.state().action_table[i]; }
    std::vector<std::string> dump() {
        return strings(build_dump(h.state(), h.image->base(), "marlinox 0.5.2: state foot, keys , menu pointer 0.500,0.500",
                                  h.state().action_table));
    }
    // The lines from the mappings heading up to the camera heading.
    std::vector<std::string> mappings_section() {
        // Headings are single elements that carry their own leading "\n", so the prefixes must
        // include it. The flag is set before the push, which keeps the mappings heading in the
        // result, while the break leaves the camera heading out.
        std::vector<std::string> all = dump(), out;
        bool in = false;
        for (const std::string& l : all) {
            if (l.rfind("\n== MAPPINGS", 0) == 0) in = true;
            else if (l.rfind("\n== CAMERA", 0) == 0) break;
            if (in) out.push_back(l);
        }
        return out;
    }
};

TEST_F(StateDump, without_input_data_it_still_has_every_section) {
    // Each case below must give exactly this dump: bad input data costs the mappings rows, never a
    // section, and the caller's header line comes through unchanged as the first element.
    const std::vector<std::string> empty = {
        "marlinox 0.5.2: state foot, keys , menu pointer 0.500,0.500",
        "\n== MAPPINGS by input context (0 contexts; mapper at game+0xab77b90)",
        "\n== CAMERA look block 0x0 (last filled by the look function; 0x700 bytes)",
        "  none yet (move the mouse in play first)",
        "== WEAPONS: right-hand items in the inventory (ECS 0x26)",
        "  in hand: key 1",
    };
    struct Case {
        const char* name;
        std::function<void(StateDump&)> shape;
    } cases[] = {
        {"nothing laid out", [](StateDump&) {}},
        {"action count 0", [](StateDump& t) { t.h.image->place<std::uint32_t>(MAPPER_ACTION_COUNT_RVA, 0); }},
        {"action count past 99999",
         [](StateDump& t) {
             // The mapping is a valid, active one listed under action 0, so it would appear if the
             // count were believed. The bad count is placed last, over that layout, so it alone
             // empties the section.
             const std::uint64_t m = t.game.mapping({.active = true});
             t.game.set_actions(1, {t.hash(0x33)});
             t.game.list_by_action(0, {m});
             t.h.image->place<std::uint32_t>(MAPPER_ACTION_COUNT_RVA, 100000);
         }},
        {"action array at an odd address",
         [](StateDump& t) {
             t.game.set_actions(1, {});
             t.h.image->place<std::uint64_t>(MAPPER_ACTION_ARRAY_RVA, t.game.actions + 2);
         }},
        {"context groups unreadable",
         [](StateDump& t) {
             const std::uint64_t m = t.game.mapping({.active = true});
             t.game.set_groups(2);
             t.game.use_slot(1, 3, {m});
             // A single unreadable byte at the start of the groups is enough: the mapping in group
             // 1 is not listed either.
             t.h.game.unreadable.push_back({t.game.groups, t.game.groups + 1});
         }},
        {"a slot's array unreadable",
         [](StateDump& t) {
             const std::uint64_t m = t.game.mapping({.active = true});
             t.game.set_groups(1);
             t.game.use_slot(0, 0, {m});
             // The slot keeps the pointer to its mapping array at +0x10; blocking the first 8
             // bytes there hides the array's only entry while the slot itself stays readable.
             const std::uint64_t array = DumpGame::get<std::uint64_t>(t.game.slot(0, 0) + 0x10);
             t.h.game.unreadable.push_back({array, array + 8});
         }},
        {"4096 groups",
         [](StateDump& t) {
             const std::uint64_t m = t.game.mapping({.active = true});
             t.game.set_groups(1);
             t.game.use_slot(0, 0, {m});
             // Group 0 really holds an active mapping, so only the count of 4096 can be the reason
             // that nothing is listed.
             t.h.image->place<std::uint32_t>(CONTEXT_TABLE_COUNT_RVA, 4096);
         }},
        {"a mapping object unreadable",
         [](StateDump& t) {
             const std::uint64_t m = t.game.mapping({.active = true});
             t.game.set_actions(1, {t.hash(0x33)});
             t.game.list_by_action(0, {m});
             // Only byte 71 of the mapping is blocked. A mapping that cannot be read whole gives
             // no row and no context, so the heading still says 0 contexts.
             t.h.game.unreadable.push_back({m + 71, m + 72});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateDump& t = *this;
        // All cases share one harness, so what an earlier case laid out is still in the image.
        // Zeroing both counts and dropping the unreadable ranges keeps it from reaching the next
        // dump.
        h.game.unreadable.clear();
        h.image->place<std::uint32_t>(MAPPER_ACTION_COUNT_RVA, 0);
        h.image->place<std::uint32_t>(CONTEXT_TABLE_COUNT_RVA, 0);
        c.shape(t);
        EXPECT_EQ(dump(), empty);
    }
}

TEST_F(StateDump, mappings_are_listed_once_by_context_with_name_kind_state_and_inputs) {
    // The arguments after the vtable are the type and the two priorities, shown as type 0x12 prio
    // 0x20/0x1. This vtable lies in the image and prints as game+offset; foot's raw 0x1234560 does
    // not and prints as it is.
    const std::uint64_t menu = game.context_object(game.vtable(0x6001000), 0x12, 0x20, 0x1);
    const std::uint64_t foot = game.context_object(0x1234560, 7, 0, 0);
    const std::uint64_t plain = game.vtable(PLAIN_MAPPING_VTABLE_RVA);
    // Action 2 names ATTACK; 1 a hash the controls do not know; 3 cannot be read.
    game.set_actions(4, {hash(0), 0xDEADBEEF, hash(0x33), 0});
    // These four bytes are action 3's hash. Its row falls back to 0x00000000, as does the row with
    // ctl 4, which is past the four actions laid out.
    h.game.unreadable.push_back({game.action_entry(3) + 0x128, game.action_entry(3) + 0x12C});

    // Each input is two sources and a modifier number. 0xF000 stands for no source, so {0x41,
    // 0xF000, 1} prints as "A m1", while {0x1005, 0x3002, 0} joins both as "pad:0x5+kbm:0x2 m0".
    const std::uint64_t attack = game.mapping({.vtable = plain, .context = foot, .ctl = 2, .st = 3, .active = true,
                                               .inputs = {{0x41, 0xF000, 1}, {0x1005, 0x3002, 0}}});
    const std::uint64_t unknown = game.mapping(
        {.vtable = game.vtable(STEPS_MAPPING_VTABLE_RVA), .context = foot, .ctl = 1, .inputs = {{0x2001, 0xF000, 255}}});
    const std::uint64_t unreadable =
        game.mapping({.vtable = game.vtable(THRESHOLD_MAPPING_VTABLE_RVA), .context = menu, .ctl = 3, .active = true});
    // The kind word follows from the vtable, and 0x42 matches none of the known ones, so this row
    // reads "other" and is still listed.
    const std::uint64_t outside = game.mapping({.vtable = 0x42, .context = menu, .ctl = 4, .active = true});
    // A mapping without a context is kept under a heading of its own, "context 0x0", which has no
    // vtable, type or priority and counts as one of the 3 contexts.
    const std::uint64_t unnamed = game.mapping({.vtable = plain, .context = 0, .ctl = 0});
    // ATTACK by its action and by two slots, in A and in B; the others by one.
    game.list_by_action(2, {attack});
    // Neither 0x20002 nor the null entry may give a row or end the listing.
    game.list_by_action(1, {unknown, 0x20002, 0});
    game.set_groups(2, 0x50000000);  // flags above the count's 28 bits
    // outside is reachable only through the slot's second list, so its row shows that both lists
    // are read.
    game.use_slot(0, 2, {attack, unreadable}, {outside});
    game.use_slot(1, 15, {unnamed}, {attack});

    const std::string foot_row = "   ATTACK                               ctl 0x002 plain  ACTIVE st 3 : A m1, pad:0x5+kbm:0x2 m0";
    // Contexts come by active count: menu with 2, foot with 1, then 0x0 with none. Under foot the
    // active ATTACK row precedes the inactive one although its ctl is higher.
    EXPECT_EQ(mappings_section(), (std::vector<std::string>{
                                      "\n== MAPPINGS by input context (3 contexts; mapper at game+0xab77b90)",
                                      "\n-- context " + hex(menu) + " vt game+0x6001000 type 0x12 prio 0x20/0x1: 2 active of 2",
                                      "   0x00000000                           ctl 0x003 thresh ACTIVE st 0 : ",
                                      "   0x00000000                           ctl 0x004 other  ACTIVE st 0 : ",
                                      "\n-- context " + hex(foot) + " vt 0x1234560 type 0x7 prio 0x0/0x0: 1 active of 2",
                                      foot_row,
                                      "   0xdeadbeef                           ctl 0x001 steps  off    st 0 : 0x2001 m255",
                                      "\n-- context 0x0 : 0 active of 1",
                                      "   #000                                 ctl 0x000 plain  off    st 0 : ",
                                  }));
}

TEST_F(StateDump, context_rows_put_more_active_mappings_first_then_lower_addresses) {
    // Each row is context, active count, total. The total must not matter: 0x5000 has the largest,
    // 9, yet comes fourth, and 0x3000 precedes 0x4000 on address alone, both having 2 active.
    std::vector<ContextRow> rows = {
        {0x5000, 1, 9}, {0x3000, 2, 2}, {0x1000, 0, 4}, {0x4000, 2, 5}, {0x2000, 1, 1},
    };
    sort_context_rows(rows);
    std::vector<std::uint64_t> order;
    for (const ContextRow& r : rows) order.push_back(r.context);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{0x3000, 0x4000, 0x2000, 0x5000, 0x1000}));
}

TEST_F(StateDump, input_sources_print_as_key_pad_keyboard_mouse_or_code) {
    // The top digit picks the family: 1 is pad, 3 is kbm, and the low byte follows it. Codes of no
    // known family, such as 0x2001, and 0x100, just past the one-byte keys, print as plain hex.
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0xF000, "-"}, {0x41, "A"}, {0x70, "F1"}, {0x1005, "pad:0x5"}, {0x3002, "kbm:0x2"}, {0x2001, "0x2001"},
        {0x10FF, "pad:0xff"}, {0x100, "0x100"},
    };
    for (auto [code, text] : cases) EXPECT_EQ(format_input_source(code).view(), text) << hex(code);
}

TEST_F(StateDump, memory_rows_show_bytes_and_each_whole_float_group) {
    // NaN, infinity and values too small or too large for the column print as "-", but an exact
    // zero prints as 0.0000.
    const float floats[] = {1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            1e-7f, 1e7f, -2.5f};
    // 35 bytes make two full rows and a rest of 3, which is too short for a float and so has no
    // float column. The 0xAB at 28 forms a tiny denormal, hence the last "-" of the second row.
    std::uint8_t bytes[35] = {};
    std::memcpy(bytes, floats, sizeof floats);
    bytes[28] = 0xAB;
    Vec<String> lines;
    dump_memory_rows(lines, reinterpret_cast<std::uint64_t>(bytes), sizeof bytes);
    EXPECT_EQ(strings(lines),
              (std::vector<std::string>{
                  "  +000: 00 00 80 3f 00 00 00 00 00 00 c0 7f 00 00 80 7f        1.0000      0.0000           -           -",
                  "  +010: 95 bf d6 33 80 96 18 4b 00 00 20 c0 ab 00 00 00             -           -     -2.5000           -",
                  "  +020: 00 00 00  ",
              }));

    // Only the last byte is blocked, yet no row may appear: the block is shown whole or replaced
    // by the one line.
    h.game.unreadable.push_back({reinterpret_cast<std::uint64_t>(bytes) + 34, reinterpret_cast<std::uint64_t>(bytes) + 35});
    lines.clear();
    dump_memory_rows(lines, reinterpret_cast<std::uint64_t>(bytes), sizeof bytes);
    EXPECT_EQ(strings(lines), std::vector<std::string>{"  (not readable)"});
}

TEST_F(StateDump, the_camera_section_shows_the_look_block_and_its_nodes) {
    const std::uint64_t block = game.look_block();
    const std::uint64_t core = game.alloc(16);
    const std::uint64_t foreign_core = game.alloc(16);
    // The three cores cover the three outcomes: a vtable in the image is added in brackets, while
    // a foreign vtable and the unreadable address 0x10 leave just the core's address.
    DumpGame::put(core, game.vtable(0x6100000));
    DumpGame::put(foreign_core, std::uint64_t{0x99990000});
    // A node has its vtable at +0, its input count at +0x0C and its core pointer at +0x38.
    DumpGame::put(block + 0xA0, game.vtable(0x6200000));
    DumpGame::put<std::uint32_t>(block + 0xA0 + 0x0C, 2);
    DumpGame::put(block + 0xA0 + 0x38, core);
    DumpGame::put(block + 0x140 + 0x38, foreign_core);
    DumpGame::put(block + 0x670 + 0x38, std::uint64_t{0x10});

    const std::vector<std::string> lines = dump();
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind("\n== CAMERA", 0) != 0) ++at;
    // The 0x700 bytes take 0x70 rows, at + 1 to at + 0x70, then 12 nodes run to at + 0x7C and the
    // weapons heading is at + 0x7D. The assertion also stops the test when no camera heading was
    // found.
    ASSERT_LT(at + 1 + 0x70 + 12, lines.size());
    EXPECT_EQ(lines[at], "\n== CAMERA look block " + hex(block) + " (last filled by the look function; 0x700 bytes)");
    EXPECT_EQ(lines[at + 1].substr(0, 7), "  +000:");
    EXPECT_EQ(lines[at + 0x70].substr(0, 7), "  +6f0:");
    EXPECT_EQ(lines[at + 0x71], "  node +0xa0: vt game+0x6200000 inputs 2 core " + hex(core) + " (vt game+0x6100000)");
    EXPECT_EQ(lines[at + 0x72], "  node +0x140: vt 0x0 inputs 0 core " + hex(foreign_core));
    EXPECT_EQ(lines[at + 0x7C], "  node +0x670: vt 0x0 inputs 0 core 0x10");
    EXPECT_EQ(lines[at + 0x7D], "== WEAPONS: right-hand items in the inventory (ECS 0x26)");
}

TEST_F(StateDump, the_weapons_section_lists_the_inventory_the_slots_and_the_equipped_block) {
    DumpGame& weapons = game;
    // linked is printed as the ammo hash and flag as firearm; the second weapon leaves both out
    // and must show 00000000 and false.
    weapons.build({{.hash = 0xA1, .hold_slots = {0, 2}, .flag = 1, .linked = 0xB1},
                   {.hash = 0xA2, .hold_slots = {0}, .key0 = 0x1122334455667788, .key1 = 2}});
    WeaponSlots& slots = h.state().weapons;
    slots.slots[1].push_back({.name_hash = 0xA1});
    // 0xC3 is not in the inventory built above, but a slot's line lists its entries as they stand.
    // Index 1 of slots prints as key 3, and selection[1] as its cursor.
    slots.slots[1].push_back({.name_hash = 0xC3});
    slots.selection[1] = 1;
    slots.current_slot = 3;

    const std::vector<std::string> lines = dump();
    std::size_t at = 0;
    while (at < lines.size() && lines[at].rfind("== WEAPONS", 0) != 0) ++at;
    ASSERT_LT(at + 5 + 29, lines.size() + 1);
    // The key, def40 and first guid are not set by this test, so the expected rows take them from
    // a scan of the same image; the hashes, slots and second guid are spelled out.
    const std::vector<WeaponRecord> records = [&] {
        std::vector<WeaponRecord> out;
        for (const WeaponRecord& r : scan_weapon_inventory(h.image->base()).records) out.push_back(r);
        return out;
    }();
    ASSERT_EQ(records.size(), 2u);
    char first[200], second[200];
    std::snprintf(first, sizeof first,
                  "  [0] key %u weapon 000000a1 ammo 000000b1 firearm true slots [0, 2] def40 %#lx guid %016lx:%016lx",
                  records[0].category, static_cast<unsigned long>(records[0].def40),
                  static_cast<unsigned long>(records[0].key0), static_cast<unsigned long>(records[0].key1));
    std::snprintf(second, sizeof second,
                  "  [1] key %u weapon 000000a2 ammo 00000000 firearm false slots [0] def40 %#lx guid "
                  "1122334455667788:0000000000000002",
                  records[1].category, static_cast<unsigned long>(records[1].def40));
    EXPECT_EQ(lines[at + 1], first);
    EXPECT_EQ(lines[at + 2], second);
    EXPECT_EQ(lines[at + 3], "  in hand: key 3");
    EXPECT_EQ(lines[at + 4], "  key 3 (cursor 1): 000000a1 000000c3");
    EXPECT_EQ(lines[at + 5], "== equipped weapons (ECS 0x19) at " + hex(weapons.equipped_component));
    // 464 / 16 = 29 rows start at at + 6, and the last begins at 28 * 16 = 0x1c0. The exact size
    // also shows that nothing follows the equipped block.
    EXPECT_EQ(lines.size(), at + 6 + 29);  // 464 bytes in rows of 16
    EXPECT_EQ(lines.back().substr(0, 7), "  +1c0:");
}

}  // namespace
}  // namespace mx::controls
