#include "installer/icon_library.h"

#include "installer/icon_library_bytes.h"  // generated from the movie the build provides

namespace mx::installer {

constinit const std::span<const std::uint8_t> ICON_LIBRARY{ICON_LIBRARY_BYTES};

}  // namespace mx::installer
