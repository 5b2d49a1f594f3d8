#pragma once
// The UI system registry. Every UI system object handles its messages
// through one slot of its class table; the controls start points that slot at
// `remember_ui_system`, which notes each UI system in a table of 16 before the
// game's own handler runs. The table is MenuPointerExchange's `ui_systems`:
// 0 is a free slot.

#include <atomic>
#include <cstdint>
#include <span>

#include "controls/game/ui_functions.h"

namespace mx::controls {

using UiSystemSlots = std::span<std::atomic<std::uint64_t>, 16>;

// The replacement handler's own work, before the stock handler gets the
// message: an object already in a slot costs no read; a new UI system claims
// the lowest free slot, or replaces slot 0 when none is free. Anything else is
// left alone.
void remember_ui_system_object(UiSystemSlots ui_systems, std::uint64_t base, std::uint64_t object);

}  // namespace mx::controls

// The replacement UI message handler, over MenuPointerExchange's
// `ui_systems` and `game_base` (stored before the slot is written). Argument
// registers, XMM0-XMM3 and the stack reach the game's handler at game base +
// 0x583F9B0 as they came (the message's argument types are the game's), and
// its result comes back unchanged: the note runs first, then a tail jump.
extern "C" std::uint64_t MX_GAME_CALL remember_ui_system(std::uint64_t object, std::uint64_t a2, std::uint64_t a3,
                                                       std::uint64_t a4);
