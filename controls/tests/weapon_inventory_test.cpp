/*
 * Checks how the player's weapons are read out of game memory and turned into number-key slots,
 * against a WeaponGame laid out in a fake image. A test builds a good layout, spoils a field or
 * makes a read fail, and compares what comes back. The tests follow the order of the work:
 * component lookup, list of equipped weapons, inventory scan, sort, and the slot rebuild that
 * keeps selections and returns log lines. The reads go through a binding shared by the whole
 * process, which the fixture sets before each test touches a layout.
 */
#include <gtest/gtest.h>

#include <cstring>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "controls/modes/weapon_inventory.h"
#include "controls/modes/weapon_slots.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_reads.h"
#include "weapon_game.h"

namespace mx::controls {
namespace {

using testing::CarriedItem;
using testing::WeaponGame;

constexpr std::uint32_t BINOCULARS = GADGET_HASHES[0];

using Lines = std::vector<std::string>;
// Copies the lines into std::string, so that one EXPECT_EQ compares the whole list, its order and
// its length.
Lines lines_of(const Vec<String>& lines) {
    Lines out;
    for (const String& line : lines) out.emplace_back(line.view());
    return out;
}

class WeaponInventory : public ::testing::Test {
protected:
    void SetUp() override { standin::bind_fake_reads(standin::FakeRead::KernelCopy); }
    void TearDown() override { reset_wrapper_cells_for_test(); }
};

// Each refusing case spoils one link of a layout that otherwise resolves, as the first case shows.
// The slot table has 2-byte cells in rows of 0x30, one row per entity: component 0x19 of entity 5
// is cell 5 * 0x30 + 0x19 = 265, at byte 530. The arrays table has 16 bytes per component, with
// the element size in the second word.
TEST_F(WeaponInventory, find_player_component_refuses_every_broken_link) {
    struct Case {
        const char* name;
        std::function<void(WeaponGame&)> tweak;
        std::uint64_t id;
        bool found;
    } cases[] = {
        {"the equipped weapons", [](WeaponGame&) {}, EQUIPPED_WEAPONS_COMPONENT, true},
        {"handle kind bits not 3", [](WeaponGame& g) { g.put<std::uint32_t>(g.player + 0x9C, 0x40000 | 5); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"slot 0xFFFF", [](WeaponGame& g) { g.put<std::uint16_t>(g.slot_table + (5 * 0x30 + 0x19) * 2, 0xFFFF); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"element size 0", [](WeaponGame& g) { g.put<std::uint64_t>(g.arrays + 0x19 * 16 + 8, 0); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"element size 0x100000", [](WeaponGame& g) { g.put<std::uint64_t>(g.arrays + 0x19 * 16 + 8, 0x100000); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"no player", [](WeaponGame& g) { g.image().place<std::uint64_t>(LOCAL_PLAYER_RVA, 0); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"row width 0", [](WeaponGame& g) { g.image().place<std::uint32_t>(COMPONENT_ROW_WIDTH_RVA, 0); },
         EQUIPPED_WEAPONS_COMPONENT, false},
        {"an id past the row would read the next entity's",
         [](WeaponGame& g) {
             // Id 0x30 in row 5 is cell 5 * 0x30 + 0x30 = 288, the first cell of row 6. That cell
             // and the arrays entry of id 0x30 are filled in with usable values, so only a check
             // of the id against the row width can refuse the lookup.
             g.put<std::uint16_t>(g.slot_table + (6 * 0x30) * 2, 1);
             g.put<std::uint64_t>(g.arrays + 0x30 * 16, g.equipped_component);
             g.put<std::uint64_t>(g.arrays + 0x30 * 16 + 8, 0x40);
         },
         testing::ROW_WIDTH, false},
        {"the slot unreadable would name slot 0's entity",
         [](WeaponGame& g) { standin::fail_reads_of(g.slot_table + (5 * 0x30 + 0x19) * 2, 2); },
         EQUIPPED_WEAPONS_COMPONENT, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
        // A new game for each case, since the tweaks write into its image and tables and would
        // otherwise add up.
        WeaponGame g;
        g.build({});
        c.tweak(g);
        const auto found = find_player_component(g.base(), c.id);
        // Fatal on a mismatch, because the next line dereferences the optional.
        ASSERT_EQ(found.has_value(), c.found);
        if (c.found) EXPECT_EQ(*found, g.equipped_component);
    }
}

// One bad pointer refuses the whole list rather than leaving a gap, while an empty entry is an
// ordinary result. The two items take entries 1 and 2, in the order they were given.
TEST_F(WeaponInventory, list_equipped_weapons_is_all_or_nothing) {
    WeaponGame g;
    g.build({{.hash = 0xA1, .hold_slots = {0, 2}}, {.hash = 0xA2, .hold_slots = {0, 4}}});
    auto list = list_equipped_weapons(g.base());
    ASSERT_TRUE(list);
    EXPECT_FALSE((*list)[0]);  // unarmed
    EXPECT_EQ((*list)[1], g.keys[0]);
    EXPECT_EQ((*list)[2], g.keys[1]);
    EXPECT_FALSE((*list)[3]);
    g.set_equipped(3, {0, 7});  // a half-zero pair is no entry
    EXPECT_FALSE((*list_equipped_weapons(g.base()))[3]);
    g.set_equipped_pointer(4, 0x12345);  // invalid
    EXPECT_FALSE(list_equipped_weapons(g.base()));
    // The scan needs the equipped list, so the same bad pointer leaves it without records,
    // although the inventory table itself is intact.
    EXPECT_TRUE(scan_weapon_inventory(g.base()).records.empty());
}

// hash and category of each record the scan returns, in order.
using Listed = std::vector<std::pair<std::uint32_t, int>>;

// An item counts only with a 0 among its hold-slot values, taken over both lists. Next to the 0, a
// 2 gives category 3 and a 4 gives 5, even with a 1 present: {1} and {0, 4} give 5. {0} alone
// gives 4 and {0, 1} gives 2, but the flag, or for {0, 1} a linked value, turns them into 6. A
// gadget hash goes before the values: the binoculars with {0, 4} come out as 4. Of two entries
// with one key pair, the first is kept.
TEST_F(WeaponInventory, scan_sorts_items_into_categories_and_lists_each_weapon_once) {
    struct Case {
        const char* name;
        std::vector<CarriedItem> items;
        Listed listed;
        std::uint32_t groups = 4;
    } cases[] = {
        {"hold slot 2 only is not listed", {{.hash = 0xA1, .hold_slots = {2}}}, {}},
        {"{0,2} sidearm", {{.hash = 0xA1, .hold_slots = {0, 2}}}, {{0xA1, 3}}},
        {"{0,4} long gun", {{.hash = 0xA1, .hold_slots = {0, 4}}}, {{0xA1, 5}}},
        {"{0} plain is a gadget", {{.hash = 0xA1, .hold_slots = {0}}}, {{0xA1, 4}}},
        {"{0} with the flag is a firearm", {{.hash = 0xA1, .hold_slots = {0}, .flag = 1}}, {{0xA1, 6}}},
        {"{0,1} melee", {{.hash = 0xA1, .hold_slots = {0, 1}}}, {{0xA1, 2}}},
        {"{0,1} with the flag", {{.hash = 0xA1, .hold_slots = {0, 1}, .flag = 1}}, {{0xA1, 6}}},
        {"{0,1} with ammunition", {{.hash = 0xA1, .hold_slots = {0, 1}, .linked = 0xBEEF}}, {{0xA1, 6}}},
        {"values over both lists", {{.hash = 0xA1, .hold_slots = {1}, .hold_slots_2 = {0, 4}}}, {{0xA1, 5}}},
        {"the list through the weapon object",
         {{.hash = 0xA1, .hold_slots = {0, 2}, .hold_list_through_object = true}},
         {{0xA1, 3}}},
        {"a gadget is listed unequipped, others only equipped",
         {{.hash = BINOCULARS, .hold_slots = {0, 4}, .equipped = false},
          {.hash = 0xA2, .hold_slots = {0, 2}, .equipped = false},
          {.hash = 0xA3, .hold_slots = {0, 2}}},
         {{BINOCULARS, 4}, {0xA3, 3}}},
        {"one weapon object in two entries",
         {{.hash = 0xA1, .hold_slots = {0, 2}}, {.hash = 0xA1, .hold_slots = {0, 2}, .same_object_as = 0}},
         {{0xA1, 3}}},
        {"one key pair twice",
         {{.hash = 0xA1, .hold_slots = {0, 2}, .key0 = 9, .key1 = 9},
          {.hash = 0xA2, .hold_slots = {0, 2}, .key0 = 9, .key1 = 9}},
         {{0xA1, 3}}},
        {"group count 0", {{.hash = 0xA1, .hold_slots = {0, 2}}}, {}, 0},
        {"group count 3", {{.hash = 0xA1, .hold_slots = {0, 2}}}, {}, 3},
        {"group count 2048", {{.hash = 0xA1, .hold_slots = {0, 2}}}, {}, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WeaponGame g;
        // A bad count is written over a good table, so only the count refuses.
        g.build(c.items);
        // The table itself stays built for 4 groups. A count of 1024 is accepted in a later test,
        // so 2048 lies beyond the limit, while 3 is refused although it is small.
        if (c.groups != 4) g.put<std::uint32_t>(g.header + 0x60, c.groups);
        Listed listed;
        for (const auto& r : scan_weapon_inventory(g.base()).records) listed.push_back({r.name_hash, r.category});
        EXPECT_EQ(listed, c.listed);
    }
}

// key0 takes no part in the order, so it serves here to tell the records apart. Hash 1 comes
// first. Among the three with hash 9, key1 3 goes before 5, and the two with key1 3 keep their
// input order, key0 2 before 3.
TEST_F(WeaponInventory, sort_is_by_hash_then_key1_and_stable) {
    WeaponRecord r[4] = {{.key0 = 1, .key1 = 5, .name_hash = 9},
                         {.key0 = 2, .key1 = 3, .name_hash = 9},
                         {.key0 = 3, .key1 = 3, .name_hash = 9},
                         {.key0 = 4, .key1 = 8, .name_hash = 1}};
    sort_weapon_records(r, 4);
    EXPECT_EQ(r[0].key0, 4u);
    EXPECT_EQ(r[1].key0, 2u);
    EXPECT_EQ(r[2].key0, 3u);
    EXPECT_EQ(r[3].key0, 1u);
}

// Both key halves get the same value, so a test can follow a weapon by key0 alone. Keep it above
// 0, as a pair with a zero half counts as no entry.
WeaponRecord weapon(std::uint32_t hash, std::uint8_t category, std::uint64_t key) {
    return {.key0 = key, .key1 = key, .name_hash = hash, .category = category};
}

// Records of category 3 land in slots[1]. A rebuild returns text only when the slots changed, but
// moves last_scan_ms on either way, as the second call at 5000 shows.
TEST_F(WeaponInventory, rebuild_keeps_selections_on_their_weapons) {
    WeaponSlots s;
    Vec<WeaponRecord> three{weapon(0x30, 3, 1), weapon(0x40, 3, 2), weapon(0x10, 5, 3)};
    auto text = rebuild_weapon_slots_from(s, three, 3000);
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string_view(*text), "WEAPONS slots: 3=00000030/00000040 5=00000010");
    EXPECT_EQ(s.last_scan_ms, 3000u);
    EXPECT_FALSE(rebuild_weapon_slots_from(s, three, 5000));  // nothing changed
    EXPECT_EQ(s.last_scan_ms, 5000u);

    // A weapon in front of the selected one: the index follows it.
    s.selection[1] = 1;
    // Index 1 was hash 0x40 with key 2. The new 0x20 sorts to the front and gives 0x20, 0x30,
    // 0x40, so the selection has to become 2 to stay on the same weapon.
    rebuild_weapon_slots_from(s, {weapon(0x30, 3, 1), weapon(0x40, 3, 2), weapon(0x20, 3, 4)}, 6000);
    EXPECT_EQ(s.selection[1], 2u);
    EXPECT_EQ(s.slots[1][2].key0, 2u);

    // The selected weapon of the current slot dropped: unarmed.
    s.current_slot = 3;
    rebuild_weapon_slots_from(s, {weapon(0x30, 3, 1), weapon(0x20, 3, 4)}, 7000);
    EXPECT_EQ(s.selection[1], 0u);
    EXPECT_EQ(s.current_slot, 1);

    // Slots without weapons are left out of the text, and hashes are padded to eight lower-case
    // hex digits.
    auto text2 = rebuild_weapon_slots_from(s, {weapon(0xABC, 2, 7), weapon(1, 5, 8), weapon(2, 5, 9)}, 8000);
    EXPECT_EQ(std::string_view(*text2), "WEAPONS slots: 2=00000abc 5=00000001/00000002");
}

TEST_F(WeaponInventory, an_unreadable_inventory_empties_the_slots_once) {
    WeaponGame g;
    g.build({{.hash = 0xA1, .hold_slots = {0, 2}}});
    WeaponSlots s;
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 3000)), Lines{"WEAPONS slots: 3=000000a1"});
    // From here on the scan finds nothing. The first rebuild changes the slots from one weapon to
    // none and says so; the next finds them empty already and returns no line.
    g.put<std::uint64_t>(g.header + 0x68, 0);
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 6000)), Lines{"WEAPONS slots:"});
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 9000)), Lines{});
}

// Where item i's hold-slot values lie (list k), as WeaponGame lays them out.
std::uint64_t hold_values_of(const WeaponGame& g, std::size_t i, int k = 0) {
    // Items are dealt round the groups: item i lies in group i % count, entry i / count. With 4
    // groups, item 5 is entry 1 of group 1. A group is 400 bytes, 16 tag bytes and then 16 entries
    // of 24 bytes, whose last word is the item's address.
    const std::uint32_t count = WeaponGame::get<std::uint32_t>(g.header + 0x60);
    const std::uint64_t group = g.groups_at + (i % count) * 400;
    const std::uint64_t item = WeaponGame::get<std::uint64_t>(group + 16 + (i / count) * 24 + 16);
    // The pointers are followed without checks, so item i must have been built, with list k in
    // place.
    const std::uint64_t d = WeaponGame::get<std::uint64_t>(item + 0x78);
    const std::uint64_t l = WeaponGame::get<std::uint64_t>(d + 0x30);
    const std::uint64_t v = WeaponGame::get<std::uint64_t>(l + 0x28 + 8 * k);
    return WeaponGame::get<std::uint64_t>(WeaponGame::get<std::uint64_t>(v + 0x10) + 0x18);
}

// A failed read drops that list and leaves the other in force. In the second case the 4 is lost
// and {0, 2} remains, giving 3 and not 5. In the third, a made-up 0 would join the 4 and list the
// item as 5.
TEST_F(WeaponInventory, hold_slot_values_that_cannot_be_read_are_no_values) {
    struct Case {
        const char* name;
        CarriedItem item;
        Listed listed;
    } cases[] = {
        // Read as 0s, they would make the item holdable in the main hand.
        {"the only list", {.hash = 0xA1, .hold_slots = {0, 2}}, {}},
        {"the other list still counts", {.hash = 0xA1, .hold_slots = {0, 4}, .hold_slots_2 = {0, 2}}, {{0xA1, 3}}},
        {"no 0 of its own", {.hash = 0xA1, .hold_slots = {2}, .hold_slots_2 = {4}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        standin::bind_fake_reads(standin::FakeRead::KernelCopy);
        WeaponGame g;
        g.build({c.item});
        standin::fail_reads_of(hold_values_of(g, 0), 4);
        Listed listed;
        for (const auto& r : scan_weapon_inventory(g.base()).records) listed.push_back({r.name_hash, r.category});
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(WeaponInventory, a_scan_over_items_in_released_memory_stops_after_32_failed_reads_and_keeps_what_it_found) {
    // 1,024 groups: five real weapons in entry 0 of groups 0 to 4, every
    // other entry live with its item in memory given back to the system.
    WeaponGame g;
    // With 1,024 groups and five items, i / count is 0 for each of them, so they take entry 0 of
    // the first five groups.
    std::vector<CarriedItem> items;
    for (std::uint32_t i = 0; i < 5; ++i) items.push_back({.hash = 0xA0 + i, .hold_slots = {0, 4}});
    g.build(items, 1024);
    g.fill_free_entries(WeaponGame::released_memory());
    // The counter runs on across tests, so only the difference says anything about this scan.
    const std::uint64_t before = standin::GUARDED_READS.load();
    const WeaponScan scan = scan_weapon_inventory(g.base());
    // 15 failures in each of groups 0 and 1, the 32nd in group 2 after its weapon.
    Listed listed;
    for (const auto& r : scan.records) listed.push_back({r.name_hash, r.category});
    EXPECT_EQ(listed, (Listed{{0xA0, 5}, {0xA1, 5}, {0xA2, 5}}));
    EXPECT_TRUE(scan.cut);
    // The table has 1,024 * 16 = 16,384 live entries, so a bound of 200 reads shows that the scan
    // really stopped early.
    EXPECT_LT(standin::GUARDED_READS.load() - before, 200u);

    WeaponSlots s;
    const char* cut = "WEAPONS inventory scan stopped after 32 failed reads of the game's items; the 3 weapons found "
                      "before are kept";
    // The line about the cut comes before the slots line, and the weapons found so far still fill
    // the slots.
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 3000)),
              (Lines{cut, "WEAPONS slots: 5=000000a0/000000a1/000000a2"}));
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 5000)), Lines{}) << "logged once";
    // The bad entries go: the whole table is read, and a later cut is a new one.
    for (std::uint64_t group = 0; group < 1024; ++group)
        for (std::uint64_t e = group < 5 ? 1 : 0; e < 16; ++e) WeaponGame::put<std::uint8_t>(g.groups_at + group * 400 + e, 0x80);
    // Tag 0x80 marks an entry free, so only the five real ones are left. The last two, in groups 3
    // and 4, lay behind the cut and now join the slot.
    EXPECT_EQ(lines_of(rebuild_weapon_slots(s, g.base(), 7000)),
              Lines{"WEAPONS slots: 5=000000a0/000000a1/000000a2/000000a3/000000a4"});
}

}  // namespace
}  // namespace mx::controls
