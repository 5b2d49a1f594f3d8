#pragma once
// The runtime's own module in memory.

#include <cstdint>
#include <optional>

namespace mx {

// The allocation base of the runtime's own code (VirtualQuery on an address
// inside it), or none.
std::optional<std::uintptr_t> own_module_base();

}  // namespace mx
