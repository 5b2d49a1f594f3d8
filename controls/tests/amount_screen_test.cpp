/*
 * Tests the detection that reads the game's UI objects to tell whether the amount screen is on
 * top. Each test lays out objects in a UiGraph, makes its changes there, builds the graph and only
 * then takes addresses, which go into slots or straight into the element tests. The walk over the
 * slots shapes the cases: a slot that fails a check is passed over, a slot with the all-buttons
 * variant ends the walk with NotAmount, and NoAnswer remains when no slot decides.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/amount_screen.h"
#include "standin/ui_scenes.h"
#include "ui_scene.h"

namespace mx::controls {
namespace {

using standin::AmountScene;
using standin::AmountVariant;
using testing::UiBox;
using testing::UiGraph;
using testing::UiRef;
using AmountScreen = testing::UiScene;

// Turns the answer into text so that a failed EXPECT_STREQ shows a name. The last return serves
// values outside the enumerators; with no default label, a compiler that checks switches can point
// out a newly added one.
const char* name_of(AmountScreenAnswer a) {
    switch (a) {
    case AmountScreenAnswer::NotAmount: return "NotAmount";
    case AmountScreenAnswer::Amount: return "Amount";
    case AmountScreenAnswer::NoAnswer: return "NoAnswer";
    }
    return "?";
}

// Sixteen words that start at 0, which stands for an empty slot. The view points into this object,
// so it must not outlive it.
struct Slots {
    std::array<std::atomic<std::uint64_t>, 16> words{};
    std::span<const std::atomic<std::uint64_t>, 16> view() const { return std::span(words); }
};

// A class address given as a plain number, where the other replacement classes are offsets into
// the image.
const UiRef FOREIGN = UiRef::literal(0x7F0000001000);

// One change to a scene that makes a check of the detection fail.
struct Breakage {
    const char* name;
    // Runs once the scene is laid out and before the graph is built, so it edits rows and not
    // finished memory.
    std::function<void(UiGraph&, const AmountScene&)> apply;
};

// Built on the first call and kept, so the reference stays valid. The entries run roughly along
// the path of the detection: slot object, focus stack, top entry, screen, controller, holder,
// root, its parts, the inner node and its values.
const std::vector<Breakage>& breakages() {
    static const std::vector<Breakage> all = {
        {"the slot's object of another class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.ui_system, UiRef::image(0x6400000)); }},
        {"the UI system freed", [](UiGraph& g, const AmountScene& s) { g.row(s.ui_system).freed = true; }},
        {"an empty focus stack",
         [](UiGraph& g, const AmountScene& s) { g.set(s.ui_system, standin::UI_STACK_COUNT, 4, UiRef::literal(0)); }},
        {"the top entry holds two screens",
         [](UiGraph& g, const AmountScene& s) {
             // The array is replaced along with the count, so both entries point to a good screen
             // and the count of two is the only thing wrong.
             g.set(s.entry, standin::ENTRY_SCREEN_COUNT, 4, UiRef::literal(2));
             g.set(s.entry, standin::ENTRY_SCREENS, 8, UiRef::to(g.array({UiRef::to(s.screen), UiRef::to(s.screen)})));
         }},
        {"the screen record at 0x8000",
         [](UiGraph& g, const AmountScene& s) {
             // The count stays as it was and the array can be read; only the screen pointer in it
             // is implausible.
             g.set(s.entry, standin::ENTRY_SCREENS, 8, UiRef::to(g.array({UiRef::literal(0x8000)})));
         }},
        {"a screen kind of 1", [](UiGraph& g, const AmountScene& s) { g.set(s.screen, standin::SCREEN_KIND, 1, UiRef::literal(1)); }},
        {"another controller class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.controller, UiRef::image(0x6400000)); }},
        {"the controller of a foreign class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.controller, FOREIGN); }},
        {"the holder off by 2",
         [](UiGraph& g, const AmountScene& s) {
             // The pointer still lands in the holder's row, 2 bytes past its start, so finding
             // readable memory there is not enough to pass.
             g.set(s.controller, standin::CONTROLLER_HOLDER, 8, UiRef::to(g.row_in(s.controller, standin::CONTROLLER_HOLDER), 2));
         }},
        {"the holder's node unreadable",
         [](UiGraph& g, const AmountScene& s) { g.row(g.row_in(s.controller, standin::CONTROLLER_HOLDER)).no_access_at = standin::HOLDER_NODE; }},
        {"the root of another class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.root, UiRef::image(0x6400100)); }},
        {"the root with five parts",
         [](UiGraph& g, const AmountScene& s) { g.set(s.root, standin::NODE_CHILD_COUNT, 4, UiRef::literal(5)); }},
        {"the parts array at 0x8000",
         [](UiGraph& g, const AmountScene& s) { g.set(s.root, standin::NODE_CHILDREN, 8, UiRef::literal(0x8000)); }},
        {"the third part freed", [](UiGraph& g, const AmountScene& s) { g.row(s.parts[2]).freed = true; }},
        {"the third part of a foreign class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.parts[2], FOREIGN); }},
        {"the third part of a plain class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.parts[2], UiRef::image(0x6400100)); }},
        {"the fourth part not a button", [](UiGraph& g, const AmountScene& s) { g.set_class(s.parts[3], UiRef::image(0x6400100)); }},
        {"the fourth part with three children",
         [](UiGraph& g, const AmountScene& s) { g.set(s.parts[3], standin::NODE_CHILD_COUNT, 4, UiRef::literal(3)); }},
        {"the fourth part's children unreadable",
         [](UiGraph& g, const AmountScene& s) { g.row(g.row_in(s.parts[3], standin::NODE_CHILDREN)).freed = true; }},
        {"the inner node of another class", [](UiGraph& g, const AmountScene& s) { g.set_class(s.inner, UiRef::image(0x6310470)); }},
        {"the inner node with six children",
         [](UiGraph& g, const AmountScene& s) { g.set(s.inner, standin::NODE_CHILD_COUNT, 4, UiRef::literal(6)); }},
        {"the fourth value not a value part", [](UiGraph& g, const AmountScene& s) { g.set_class(s.values[3], UiRef::image(0x6400100)); }},
        {"the seventh value freed", [](UiGraph& g, const AmountScene& s) { g.row(s.values[6]).freed = true; }},
    };
    return all;
}

TEST_F(AmountScreen, each_failed_check_moves_on_to_the_next_slot) {
    // Slot 0 holds the amount screen with one check broken; slot 1 the
    // all-buttons variant, which answers at once: NotAmount shows that slot 0
    // gave no answer.
    for (const Breakage& b : breakages()) {
        // A fresh graph for every entry keeps the breakages from adding up.
        auto g = graph();
        AmountScene broken = standin::amount_screen(*g, AmountVariant::Amount);
        AmountScene next = standin::amount_screen(*g, AmountVariant::AllButtons);
        // Only the first scene is changed. Both scenes share the graph, so the edit has to stay
        // within the rows of the first.
        b.apply(*g, broken);
        build(*g);
        Slots slots;
        slots.words[0] = g->address(broken.ui_system);
        slots.words[1] = g->address(next.ui_system);
        // If the broken check were missed, slot 0 would give Amount; if the walk ended there, the
        // result would be NoAnswer. Only NotAmount proves that slot 1 was reached.
        EXPECT_STREQ(name_of(is_amount_screen_open(base(), slots.view())), "NotAmount") << b.name;
        EXPECT_TRUE(g->calls().empty()) << b.name;
    }
}

TEST_F(AmountScreen, the_layout_on_top_of_a_slot_decides) {
    struct Case {
        const char* name;
        std::vector<AmountVariant> slots;  // one scene per slot, from slot 0
        // May be empty. It gets the whole list, so it can edit rows or put another scene in a
        // slot, as the case for the last slot does with position 15.
        std::function<void(UiGraph&, std::vector<AmountScene>&)> change;
        const char* expected;
    } cases[] = {
        {"all 16 slots empty", {}, nullptr, "NoAnswer"},
        {"the amount screen", {AmountVariant::Amount}, nullptr, "Amount"},
        {"the all-buttons variant", {AmountVariant::AllButtons}, nullptr, "NotAmount"},
        {"all buttons answer at once, a later amount screen is not looked at",
         {AmountVariant::AllButtons, AmountVariant::Amount}, nullptr, "NotAmount"},
        {"a button third and a stepper fifth leave it to the next slot",
         {AmountVariant::ButtonThenStepper, AmountVariant::Amount}, nullptr, "Amount"},
        {"a button third and a stepper fifth alone", {AmountVariant::ButtonThenStepper}, nullptr, "NoAnswer"},
        {"the amount screen in the last slot",
         std::vector<AmountVariant>(16, AmountVariant::ButtonThenStepper),
         [](UiGraph& g, std::vector<AmountScene>& s) { s[15] = standin::amount_screen(g, AmountVariant::Amount); },
         "Amount"},
        {"the amount screen under another screen of the stack",
         {AmountVariant::Amount},
         [](UiGraph& g, std::vector<AmountScene>& s) {
             // The second scene's controller gets another class, so that screen is not an amount
             // screen. Its entry comes last in the new stack and is therefore the top one, which
             // hides the intact amount screen below it.
             AmountScene other = standin::amount_screen(g, AmountVariant::Amount);
             g.set_class(other.controller, UiRef::image(0x6400000));
             s[0].ui_system = g.ui_system({s[0].entry, other.entry});
         },
         "NoAnswer"},
        {"an unreadable screen kind counts as 0", {AmountVariant::Amount},
         [](UiGraph& g, std::vector<AmountScene>& s) { g.row(s[0].screen).no_access_at = standin::SCREEN_KIND; },
         "Amount"},
        {"a UI system class at the image's far end is no UI system", {AmountVariant::Amount},
         [](UiGraph& g, std::vector<AmountScene>& s) { g.set_class(s[0].ui_system, UiRef::image(0xBFFFFF8)); },
         "NoAnswer"},
    };
    for (const Case& c : cases) {
        auto g = graph();
        std::vector<AmountScene> scenes;
        for (AmountVariant v : c.slots) scenes.push_back(standin::amount_screen(*g, v));
        // Has to stand between laying out the scenes and build. The test guards the cases with
        // nullptr, as calling an empty std::function throws.
        if (c.change) c.change(*g, scenes);
        build(*g);
        Slots slots;
        // Addresses are taken only now, so a ui_system replaced by the change is the one that
        // lands in the slot. Slots beyond the scenes stay 0, and a case may list at most 16.
        for (std::size_t i = 0; i < scenes.size(); ++i) slots.words[i] = g->address(scenes[i].ui_system);
        EXPECT_STREQ(name_of(is_amount_screen_open(base(), slots.view())), c.expected) << c.name;
        // The graph must have recorded no call: the detection has to get its answer by reading
        // alone.
        EXPECT_TRUE(g->calls().empty()) << c.name;
    }
}

TEST_F(AmountScreen, slots_holding_no_ui_system_are_passed_over) {
    auto g = graph();
    AmountScene amount = standin::amount_screen(*g, AmountVariant::Amount);
    int freed = g->node(standin::GAME_PLAIN_NODE_CLASS, {});
    g->row(freed).freed = true;
    build(*g);
    Slots slots;
    // Four kinds of bad word: a very low address, a good object missed by 2 bytes, a freed object,
    // and an address so high that adding 0x10 wraps to 0.
    slots.words[0] = 0x8000;
    slots.words[1] = g->address(amount.ui_system) + 2;
    slots.words[2] = g->address(freed);
    slots.words[3] = 0xFFFFFFFFFFFFFFF0;
    EXPECT_STREQ(name_of(is_amount_screen_open(base(), slots.view())), "NoAnswer");
    // The bad words stay in place, so the walk has to get past them and the empty slots 4 to 8
    // before it finds the screen.
    slots.words[9] = g->address(amount.ui_system);
    EXPECT_STREQ(name_of(is_amount_screen_open(base(), slots.view())), "Amount");
}

TEST_F(AmountScreen, the_registry_of_the_menu_pointer_exchange_is_what_is_asked) {
    auto g = graph();
    AmountScene amount = standin::amount_screen(*g, AmountVariant::Amount);
    build(*g);
    // This registry is shared by the whole process, and the first check below relies on it holding
    // no UI system when the test begins.
    auto& slots = MENU_POINTER.ui_systems;
    EXPECT_STREQ(name_of(is_amount_screen_open(base())), "NoAnswer");
    slots[4].store(g->address(amount.ui_system));
    EXPECT_STREQ(name_of(is_amount_screen_open(base())), "Amount");
    // Clears the slot so that later tests do not meet an address from this graph. The checks above
    // do not end the test when they fail, so this line is still reached.
    slots[4].store(0);
}

TEST_F(AmountScreen, element_tests_count_unreadable_and_implausible_elements_as_other) {
    auto g = graph();
    int button = g->node(standin::GAME_BUTTON_CLASS, {});
    int part = g->node(standin::GAME_VALUE_PART_CLASS, {});
    int gone = g->node(standin::GAME_BUTTON_CLASS, {});
    g->row(gone).freed = true;
    // Positions 0 and 5 are good buttons and 1 is a value part; 2 points 2 bytes into a button, 3
    // is freed and 4 is null.
    int array = g->array({UiRef::to(button), UiRef::to(part), UiRef::to(button, 2), UiRef::to(gone),
                          UiRef::literal(0), UiRef::to(button)});
    build(*g);
    const std::uint64_t a = g->address(array);
    // The end position is not included, so 0 to 1 looks at the first button only. That is also why
    // 3 to 3 is false although the element at 3 is freed.
    EXPECT_FALSE(any_not_button(a, 0, 1, base()));
    EXPECT_FALSE(any_not_button(a, 5, 6, base()));
    EXPECT_FALSE(any_not_button(a, 3, 3, base()));  // no positions
    EXPECT_TRUE(any_not_button(a, 0, 2, base()));
    // Each bad element is asked for by itself, so none can hide behind another.
    for (std::uint32_t i : {2u, 3u, 4u}) EXPECT_TRUE(any_not_button(a, i, i + 1, base())) << i;
    EXPECT_FALSE(any_not_value_part(a, {1}, base()));
    // The positions come as a list, not a range. Position 1 passes, but the button at 0 is enough
    // to make the answer true.
    EXPECT_TRUE(any_not_value_part(a, {1, 0}, base()));
    // When the array cannot be read, the element counts as other, just like a bad element in a
    // readable array.
    EXPECT_TRUE(any_not_value_part(g->address(gone), {0}, base()));  // an array that cannot be read
}

}  // namespace
}  // namespace mx::controls
