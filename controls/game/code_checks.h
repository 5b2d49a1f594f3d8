#pragma once
// Checks of the game's code before the controls rely on it: the image's
// size as its headers give it, and whether a function begins with the
// supported build's bytes. All reads are guarded; an unreadable place fails.

#include <cstddef>
#include <cstdint>

namespace mx::controls {

// SizeOfImage from the image's PE headers; 0 when the image is not set or
// its headers cannot be read.
std::uint32_t game_image_size(std::uint64_t image);

// True when the bytes at image + rva are the supported build's, as its
// table of stock code holds them; false for an RVA the table does not know.
bool game_code_matches(std::uint64_t image, std::uint32_t rva);

// True when [rva, rva + length) lies inside an image of `image_size` bytes.
inline bool inside_image(std::uint32_t image_size, std::uint32_t rva, std::size_t length) {
    return std::uint64_t{rva} + length <= image_size;
}

}  // namespace mx::controls
