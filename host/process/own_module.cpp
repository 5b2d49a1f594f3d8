/*
 * Finds where the module holding this code is loaded, by asking VirtualQuery about the address of
 * one of its own functions.
 */
#include "host/process/own_module.h"

#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx {
namespace {

// The first fields of MEMORY_BASIC_INFORMATION (48 bytes in all).
struct MemoryInfo {
    std::uint64_t base_address;
    std::uint64_t allocation_base;
    std::uint64_t rest[4];
};
static_assert(sizeof(MemoryInfo) == 48);

}  // namespace

std::optional<std::uintptr_t> own_module_base() {
    auto query = required<win::VirtualQueryFn>(RequiredFn::VirtualQuery);
    if (query == nullptr) return std::nullopt;
    MemoryInfo info{};
    // VirtualQuery returns the number of bytes it filled in. The first two fields take 8 bytes
    // each, so fewer than 16 means `allocation_base` was not written.
    if (query(reinterpret_cast<const void*>(&own_module_base), &info, sizeof info) < 16 ||
        info.allocation_base == 0)
        return std::nullopt;
    return static_cast<std::uintptr_t>(info.allocation_base);
}

}  // namespace mx
