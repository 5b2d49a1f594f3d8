#pragma once
// The game's mapping lookup (store, selector, key, kind) -> result, the one
// entry every caller goes through. Its first code bytes are compared with the
// supported build's once per game image, at the first use; when they differ
// the entry gives no function and the game's mappings are never read.

#include <cstdint>

#include "controls/game/game_actions.h"

namespace mx::controls {

using MappingLookupFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t store, std::uint8_t selector,
                                                                  std::uint16_t key, std::uint8_t kind);

// The lookup of the image at `game_base`; null when its code is not the
// supported build's. Frame thread only.
MappingLookupFn game_mapping_lookup(std::uint64_t game_base);

// True once a check was made and failed (the caller writes its warning).
bool mapping_lookup_refused();

// Forgets the verdict, for tests that lay out a new image (which may map at
// the same address as the last one).
void reset_mapping_lookup_check_for_test();

}  // namespace mx::controls
