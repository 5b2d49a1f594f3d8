#pragma once
// Jump stubs: a 14-byte absolute jump (FF 25 00 00 00 00, then the 8-byte
// destination) placed in the 0xCC padding between two functions of the game
// image, for a replacement a 32-bit relative branch cannot reach. One stub a
// destination, at most JUMP_STUB_LIMIT of them, kept for the process's life.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace mx {

constexpr std::size_t JUMP_STUB_SIZE = 14;
constexpr unsigned JUMP_STUB_LIMIT = 64;

// Whether a 5-byte branch at `site` can reach `destination` directly.
bool in_branch_reach(std::uintptr_t site, std::uintptr_t destination);

// Where the branch at `site` should lead to reach `destination`: the
// destination itself when in reach, else its stub (placed on first need).
// None when no stub could be placed.
std::optional<std::uintptr_t> place_jump_stub(std::uintptr_t image, std::uintptr_t site,
                                              std::uintptr_t destination);

// The destination of the jump stub at `address` (14 readable bytes), or 0
// when the bytes there are no jump stub.
std::uintptr_t jump_stub_destination(std::uintptr_t address);

// Empties the stub cache (tests only; stubs placed stay in their images).
void reset_jump_stubs_for_test();

}  // namespace mx
