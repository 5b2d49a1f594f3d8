#pragma once
// The game executable's image in memory. Every game address the runtime uses
// is this base plus an offset of the one supported build.

#include <atomic>
#include <cstdint>

namespace mx {

// 0 until the start sequence claims the image (compare-and-swap from 0, once
// per process); never cleared.
extern constinit std::atomic<std::uint64_t> GAME_IMAGE;

inline std::uint64_t game_image_base() { return GAME_IMAGE.load(std::memory_order_acquire); }

// The address of a game offset (RVA) of the supported build; meaningless while
// the image is not claimed.
inline std::uint64_t game_address(std::uint32_t rva) { return game_image_base() + rva; }

// The game function at `rva` of the image at `base`, typed: Fn is a pointer
// to a function declared __attribute__((ms_abi)), the game's convention.
template <class Fn>
Fn game_function(std::uint64_t base, std::uint32_t rva) {
    return reinterpret_cast<Fn>(base + rva);
}

}  // namespace mx
