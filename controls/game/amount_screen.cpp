/*
 * Tells whether the amount screen is open by matching the game's live UI objects against a fixed
 * layout of classes and child counts. Each UI system slot is first narrowed to a root node, whose
 * parts then give a verdict. Slots are tried in order and the first recognised layout decides; a
 * mismatch at any step only moves the search on to the next slot.
 */
#include "controls/game/amount_screen.h"

#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/game/ui_objects.h"

namespace mx::controls {
namespace {

bool element_is(std::uint64_t array, std::uint32_t position, std::uint64_t base, std::uint32_t class_rva) {
    return has_class(base, read_or_zero<std::uint64_t>(array + 8 * std::uint64_t{position}), class_rva);
}

// The screen's display node D when the slot's top screen is a lone list-screen
// controller (CTRL family) whose node is an amount root with six parts.
std::uint64_t amount_layout_root(std::uint64_t base, std::uint64_t ui_system) {
    if (!has_class(base, ui_system, UI_SYSTEM_CLASS)) return 0;
    const FocusStack stack = read_focus_stack(ui_system);
    // Only the first stack entry counts, and it must hold exactly one screen; with two, the slot
    // is not recognised.
    if (stack.empty() || stack[0].screen_count != 1) return 0;
    const auto screen = read_or_zero<std::uint64_t>(stack[0].screens);
    if (!is_plausible_pointer(screen) || read_or_zero<std::uint8_t>(screen + SCREEN_KIND) != 0) return 0;
    const auto controller = read_or_zero<std::uint64_t>(screen + SCREEN_CONTROLLER);
    if (!has_class(base, controller, LIST_SCREEN_CONTROLLER_CLASS)) return 0;
    const auto holder = read_or_zero<std::uint64_t>(controller + CONTROLLER_HOLDER);
    if (!is_plausible_pointer(holder)) return 0;
    const auto root = read_or_zero<std::uint64_t>(holder + HOLDER_NODE);
    if (!has_class(base, root, AMOUNT_ROOT_CLASS)) return 0;
    // Exactly six children also makes part indices 2 to 5 valid for the caller, which does not
    // check the count again.
    if (read_or_zero<std::uint32_t>(root + NODE_CHILD_COUNT) != 6) return 0;
    return root;
}

// NotAmount is a positive match of the sibling layout and ends the search just as Amount does;
// only NotRecognised lets it continue.
enum class SlotVerdict { NotRecognised, NotAmount, Amount };

SlotVerdict examine_slot(std::uint64_t base, std::uint64_t ui_system) {
    const std::uint64_t root = amount_layout_root(base, ui_system);
    if (root == 0) return SlotVerdict::NotRecognised;
    const auto parts = read_or_zero<std::uint64_t>(root + NODE_CHILDREN);
    if (!is_plausible_pointer(parts)) return SlotVerdict::NotRecognised;
    const auto third = read_or_zero<std::uint64_t>(parts + 8 * 2);
    const auto fourth = read_or_zero<std::uint64_t>(parts + 8 * 3);
    // This is an absolute address, so the comparisons below add the image base to the class
    // offsets.
    const std::uint64_t third_class = game_class(base, third);
    if (third_class == 0 || !has_class(base, fourth, BUTTON_CLASS)) return SlotVerdict::NotRecognised;

    // The third part picks the layout. If it is a button, parts 2 to 5 must all be buttons for
    // NotAmount; a stepper at index 4, for example, leaves the slot unrecognised.
    if (third_class == base + BUTTON_CLASS)
        return any_not_button(parts, 2, 6, base) ? SlotVerdict::NotRecognised : SlotVerdict::NotAmount;
    if (third_class != base + VALUE_STEPPER_CLASS) return SlotVerdict::NotRecognised;

    // The value sits in the fourth part's second child: an inner amount node
    // whose fourth and seventh children are value parts.
    if (read_or_zero<std::uint32_t>(fourth + NODE_CHILD_COUNT) != 2) return SlotVerdict::NotRecognised;
    const auto pair = read_or_zero<std::uint64_t>(fourth + NODE_CHILDREN);
    if (!is_plausible_pointer(pair)) return SlotVerdict::NotRecognised;
    const auto inner = read_or_zero<std::uint64_t>(pair + 8);
    if (!has_class(base, inner, AMOUNT_ROOT_CLASS)) return SlotVerdict::NotRecognised;
    // Seven children make index 6, the last value part tested below, a valid position.
    if (read_or_zero<std::uint32_t>(inner + NODE_CHILD_COUNT) != 7) return SlotVerdict::NotRecognised;
    const auto values = read_or_zero<std::uint64_t>(inner + NODE_CHILDREN);
    if (!is_plausible_pointer(values)) return SlotVerdict::NotRecognised;
    return any_not_value_part(values, {3, 6}, base) ? SlotVerdict::NotRecognised : SlotVerdict::Amount;
}

}  // namespace

// The end is exclusive: first 2 and end 6 test indices 2, 3, 4 and 5. An empty range gives false.
bool any_not_button(std::uint64_t array, std::uint32_t first, std::uint32_t end, std::uint64_t base) {
    for (std::uint32_t i = first; i < end; ++i)
        if (!element_is(array, i, base, BUTTON_CLASS)) return true;
    return false;
}

bool any_not_value_part(std::uint64_t array, std::initializer_list<std::uint32_t> positions, std::uint64_t base) {
    for (std::uint32_t i : positions)
        if (!element_is(array, i, base, VALUE_PART_CLASS)) return true;
    return false;
}

AmountScreenAnswer is_amount_screen_open(std::uint64_t base,
                                         std::span<const std::atomic<std::uint64_t>, 16> ui_systems) {
    // Slot order matters: if slot 0 gives NotAmount and slot 1 would give Amount, the answer is
    // NotAmount.
    for (const auto& slot : ui_systems) {
        switch (examine_slot(base, slot.load(std::memory_order_acquire))) {
        case SlotVerdict::NotAmount: return AmountScreenAnswer::NotAmount;
        case SlotVerdict::Amount: return AmountScreenAnswer::Amount;
        case SlotVerdict::NotRecognised: break;
        }
    }
    return AmountScreenAnswer::NoAnswer;
}

// Runs the same search over the shared slots of the menu pointer exchange.
AmountScreenAnswer is_amount_screen_open(std::uint64_t base) {
    return is_amount_screen_open(base, std::span<const std::atomic<std::uint64_t>, 16>(MENU_POINTER.ui_systems));
}

}  // namespace mx::controls
