#pragma once
// The key-cap icon library that the install writes unchanged as
// input_icons_marlinox.gfx; the runtime hands it to the game's UI.

#include <cstdint>
#include <span>

namespace mx::installer {

extern const std::span<const std::uint8_t> ICON_LIBRARY;

}  // namespace mx::installer
