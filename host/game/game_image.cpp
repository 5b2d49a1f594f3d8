/*
 * Holds the image base, constant-initialized to 0 before any dynamic initializer runs.
 */
#include "host/game/game_image.h"

namespace mx {

constinit std::atomic<std::uint64_t> GAME_IMAGE{0};

}  // namespace mx
