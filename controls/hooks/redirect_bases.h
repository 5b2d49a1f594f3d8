#pragma once
// The game image base of the camera and vehicle-camera redirects, each
// stored by its hook group before the group writes its first site (the world
// map's lives in MapCursorExchange with the map's other shared words).

#include <atomic>
#include <cstdint>

namespace mx::controls {

struct RedirectBases {
    std::atomic<std::uint64_t> look{0};
    std::atomic<std::uint64_t> auto_center{0};
};

extern constinit RedirectBases REDIRECT_BASES;

}  // namespace mx::controls
