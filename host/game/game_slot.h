#pragma once
// Pointer slots in the game's data (class-table entries the runtime points at
// its own functions): the one place such a slot is written.

#include <cstdint>

namespace mx {

// Makes the 8 bytes writable, stores `value` as one aligned 8-byte store (a
// game thread reads the old or the new pointer, never half of each) and puts
// the old protection back. False, with nothing written, when VirtualProtect
// is not bound, refuses, or the slot is not 8-byte aligned.
bool write_game_slot(std::uintptr_t slot, std::uint64_t value);

}  // namespace mx
