#pragma once
// The pages a stand-in UI graph lives in, from the system's own allocator
// (so a test can make one unreadable), and the way the game sends a UI
// object a message: through its class table's handler at + 0x20.

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "standin/ui_graph.h"

namespace mx::standin::ui_pages {

inline void* reserve_pages(std::size_t bytes) {
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}
inline void no_access_pages(void* at, std::size_t bytes) {
    DWORD old = 0;
    VirtualProtect(at, bytes, PAGE_NOACCESS, &old);
}
inline void release_pages(void* at, std::size_t) { VirtualFree(at, 0, MEM_RELEASE); }
inline constexpr UiPages WINDOWS_PAGES{&reserve_pages, &no_access_pages, &release_pages};

using Handler = std::uint64_t (*)(std::uint64_t object, std::uint64_t a2, std::uint64_t a3, std::uint64_t a4);

// As the game dispatches a UI message: through the object's class table.
inline std::uint64_t send_message(std::uint64_t object, std::uint64_t a2, std::uint64_t a3, std::uint64_t a4) {
    std::uint64_t klass, handler;
    std::memcpy(&klass, reinterpret_cast<const void*>(object), sizeof klass);
    std::memcpy(&handler, reinterpret_cast<const void*>(klass + 0x20), sizeof handler);
    return reinterpret_cast<Handler>(handler)(object, a2, a3, a4);
}

}  // namespace mx::standin::ui_pages
