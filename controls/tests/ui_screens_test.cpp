/*
 * Asks whether a screen is up, over a fake table of screens sorted by hash in the harness image.
 * The lookup searches the table for the hash, follows the entry to its object, and then checks the
 * object's class and state words. A test first fills the table, then shows a screen, and only then
 * damages a link or makes it unreadable, because showing writes the very data the damage targets.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "controls/game/ui_screens.h"
#include "engine_harness.h"
#include "harness_screens.h"

namespace mx::controls {
namespace {

using testing::EngineHarness;
using testing::FakeScreens;

constexpr std::uint32_t PHONE = PHONE_SCREEN;

struct Screens {
    EngineHarness h;
    // Built on the harness's image, so it has to stay declared after h.
    FakeScreens screens{*h.image};
    std::uint64_t base() const { return h.image->base(); }
    bool up(std::uint32_t hash = PHONE) { return is_ui_screen_up(base(), hash); }
    // Takes an offset from the image base, like the table constants, and records absolute start
    // and end addresses. Ranges add up for as long as this Screens lives.
    void unreadable(std::uint32_t rva, std::size_t length) {
        h.game.unreadable.push_back({base() + rva, base() + rva + length});
    }
};

TEST(UiScreens, the_search_finds_an_entry_anywhere_in_a_full_table) {
    for (std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{4095}}) {
        Screens s;
        s.screens.set_many(n);
        // First, middle and last: 0, 2047 and 4094 for 4095 entries. With one or two entries some
        // indexes repeat, which works because each round hides its screen again.
        for (std::size_t i : {std::size_t{0}, n / 2, n - 1}) {
            std::uint32_t hash = s.screens.hashes()[i];
            s.screens.show(hash);
            EXPECT_TRUE(s.up(hash)) << n << " entries, entry " << i;
            s.screens.hide(hash);
            EXPECT_FALSE(s.up(hash)) << n << " entries, hidden entry " << i;
        }
        // Missing: below the first, between two, above the last.
        for (std::uint32_t missing : {0x10u, 0x1800u, 0xFFFFFFFFu}) EXPECT_FALSE(s.up(missing)) << n;
    }
    // The largest table the game allows: the last screen up (a full-depth search).
    Screens s;
    // Showing the phone adds an entry of its own, so 4095 becomes 4096, the largest count
    // accepted; the next test has 4097 refused.
    s.screens.set_many(4095);
    s.screens.show(PHONE);
    ASSERT_EQ(s.screens.hashes().size(), 4096u);
    EXPECT_TRUE(s.up());
    std::uint64_t before = s.h.game.reads;
    EXPECT_FALSE(s.up(0x1800));
    // Halving 4096 down to 1 takes 12 steps, so a miss needs at most 13 probes. The other two
    // reads are the allowance for finding the table, and a miss never gets as far as an object.
    EXPECT_LE(s.h.game.reads - before, 2u + 13u);
}

// Up to the class check and the byte at +0x3A, a failed read means the screen is not up. The words
// at +0x38 and +0x34 are different: unreadable, they pass, and only a readable bad value decides
// against the screen. At +0x34 just the low two bits count, and only 01 means down: 0x5 ends in
// 01, while 0x7 ends in 11 and 0x2 in 10.
TEST(UiScreens, every_broken_link_or_state_word_decides_as_the_game_means) {
    struct Case {
        const char* name;
        // The object comes as an offset from the image base, the form that place and unreadable
        // take.
        std::function<void(Screens&, std::uint32_t object)> tweak;
        bool up;
    } cases[] = {
        {"up", [](Screens&, std::uint32_t) {}, true},
        {"count 0", [](Screens& s, std::uint32_t) { s.h.image->place<std::uint16_t>(FakeScreens::TABLE_RVA + 0x28, 0); },
         false},
        {"count 4097",
         [](Screens& s, std::uint32_t) {
             // Replaces the whole table, so the phone has to be shown again and the object passed
             // in is not used.
             s.screens.set_many(4096);
             s.screens.show(PHONE);
         },
         false},
        {"count unreadable", [](Screens& s, std::uint32_t) { s.unreadable(FakeScreens::TABLE_RVA + 0x28, 2); }, false},
        {"table pointer unreadable", [](Screens& s, std::uint32_t) { s.unreadable(UI_SCREEN_TABLE_RVA, 8); },
         false},
        {"table pointer low",
         [](Screens& s, std::uint32_t) { s.h.image->place<std::uint64_t>(UI_SCREEN_TABLE_RVA, 0xFFF0); }, false},
        {"table pointer unaligned",
         [](Screens& s, std::uint32_t) {
             // Still points into the readable table, so it is the alignment that has to rule it
             // out, not a failed read.
             s.h.image->place<std::uint64_t>(UI_SCREEN_TABLE_RVA, s.screens.address(FakeScreens::TABLE_RVA) + 2);
         },
         false},
        {"table pointer past user space",
         [](Screens& s, std::uint32_t) { s.h.image->place<std::uint64_t>(UI_SCREEN_TABLE_RVA, 0x800000000000); },
         false},
        {"entries implausible",
         [](Screens& s, std::uint32_t) { s.h.image->place<std::uint64_t>(FakeScreens::TABLE_RVA + 0x20, 0x1000); },
         false},
        {"object pointer unaligned",
         [](Screens& s, std::uint32_t object) {
             // An entry holds its hash in the first four bytes and the pointer to its screen at
             // +8.
             s.h.image->place<std::uint64_t>(s.screens.entry_rva(s.screens.index_of(PHONE)) + 8,
                                             s.screens.address(object) + 1);
         },
         false},
        {"the entry's screen pointer unreadable",
         [](Screens& s, std::uint32_t) { s.unreadable(s.screens.entry_rva(s.screens.index_of(PHONE)) + 8, 8); }, false},
        {"object unreadable", [](Screens& s, std::uint32_t object) { s.unreadable(object, 8); }, false},
        {"the wrong class",
         [](Screens& s, std::uint32_t) {
             // The object's first word leads to a class table whose word at +0x28 must equal the
             // screen class exactly; an address 8 bytes further is still inside the image but does
             // not count.
             s.h.image->place<std::uint64_t>(FakeScreens::CLASS_RVA + 0x28, s.base() + UI_SCREEN_CLASS_RVA + 8);
         },
         false},
        {"class word unreadable", [](Screens& s, std::uint32_t) { s.unreadable(FakeScreens::CLASS_RVA + 0x28, 8); },
         false},
        {"+0x3A 1", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint8_t>(object + 0x3A, 1); }, false},
        {"+0x3A 3", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint8_t>(object + 0x3A, 3); }, false},
        {"+0x3A unreadable", [](Screens& s, std::uint32_t object) { s.unreadable(object + 0x3A, 1); }, false},
        {"u16 not 0", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint16_t>(object + 0x38, 0x100); },
         false},
        {"u16 unreadable passes", [](Screens& s, std::uint32_t object) { s.unreadable(object + 0x38, 2); }, true},
        {"low bits 01", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint32_t>(object + 0x34, 0x5); },
         false},
        {"low bits 11", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint32_t>(object + 0x34, 0x7); },
         true},
        {"low bits 10", [](Screens& s, std::uint32_t object) { s.h.image->place<std::uint32_t>(object + 0x34, 0x2); },
         true},
        {"u32 unreadable passes", [](Screens& s, std::uint32_t object) { s.unreadable(object + 0x34, 4); }, true},
        {"u16 and u32 unreadable pass", [](Screens& s, std::uint32_t object) { s.unreadable(object + 0x34, 6); },
         true},
    };
    for (const auto& c : cases) {
        // A new scene for each case, as overwritten words and unreadable ranges would otherwise
        // carry over into the next.
        Screens s;
        s.screens.set({0x100, 0x200, 0x300});
        std::uint32_t object = s.screens.show(PHONE);
        // Runs after show, whose object and entry it damages. The last case's six bytes from +0x34
        // cover both optional words and end just before +0x3A, which must stay readable.
        c.tweak(s, object);
        EXPECT_EQ(s.up(), c.up) << c.name;
    }
}

TEST(UiScreens, an_unreadable_hash_mid_search_is_passed_over_upwards) {
    // Seven entries, the phone's the last: the first probe (entry 3) unreadable
    // still leads up to it; the same hole with the phone first hides it.
    for (bool phone_last : {true, false}) {
        Screens s;
        // Six neighbours on one side of the phone put it at index 6 or at index 0 of seven.
        s.screens.set(phone_last ? std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6}
                                 : std::vector<std::uint32_t>{0xD0000000, 0xD0000001, 0xD0000002, 0xD0000003,
                                                              0xD0000004, 0xD0000005});
        s.screens.show(PHONE);
        // Hides only the hash of the middle entry. The search treats it as too low and goes on in
        // entries 4 to 6, so it reaches the phone at 6 but never looks at 0.
        s.unreadable(s.screens.entry_rva(3), 4);
        EXPECT_EQ(s.up(), phone_last);
    }
}

}  // namespace
}  // namespace mx::controls
