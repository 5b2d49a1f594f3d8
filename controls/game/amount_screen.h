#pragma once
// Whether the game's amount screen is on top of a remembered UI system's focus
// stack. The game has no flag for it: the screen is recognised by the shape of
// its objects, a fixed chain of classes with fixed child counts. Only reads,
// no game call: safe on any thread.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>

namespace mx::controls {

// No conversion to bool on purpose: NoAnswer is 2, and a truth test would
// read it as open. Only `== Amount` means open.
enum class AmountScreenAnswer : std::uint8_t {
    NotAmount = 0,  // the amount layout is on top, in its all-buttons variant
    Amount = 1,
    NoAnswer = 2,   // no remembered UI system has a recognisable screen on top
};

// True when some element at positions first..end-1 of a pointer array is not
// a button (an unreadable or implausible element counts as not a button).
bool any_not_button(std::uint64_t array, std::uint32_t first, std::uint32_t end, std::uint64_t base);
// The same test against the value part class, for a list of positions.
bool any_not_value_part(std::uint64_t array, std::initializer_list<std::uint32_t> positions, std::uint64_t base);

// Over the registry's slots (MenuPointerExchange's `ui_systems`), in slot order.
AmountScreenAnswer is_amount_screen_open(std::uint64_t base);
// The same over these slots.
AmountScreenAnswer is_amount_screen_open(std::uint64_t base, std::span<const std::atomic<std::uint64_t>, 16> ui_systems);

}  // namespace mx::controls
