#pragma once
// The Wayland client library's records as the runtime sees them: the runtime
// links against no Wayland library and includes none of its headers, so it
// carries its own copy of the few layouts it touches (host tests check each
// against the system's headers).

#include <cstdint>

#include "host/native/bridge.h"

namespace mx::native::wl {

struct Interface;

struct Message {
    const char* name;
    const char* signature;
    const Interface* const* types;
};

struct Interface {
    const char* name;
    std::int32_t version;
    std::int32_t method_count;
    const Message* methods;
    std::int32_t event_count;
    const Message* events;
};

// One argument of a request or an event, 8 bytes.
union Argument {
    std::int32_t i;
    std::uint32_t u;
    std::int32_t f;  // 24.8 fixed point
    const char* s;
    void* o;
    std::uint32_t n;
    void* a;
    std::int32_t h;
};
static_assert(sizeof(Argument) == 8);

using Proxy = void;
using Display = void;
using EventQueue = void;

// The library's own numbers.
constexpr std::uint32_t MARSHAL_FLAG_DESTROY = 1;

using DispatcherFn = int(MX_SYSV*)(const void* implementation, void* proxy, std::uint32_t opcode,
                                   const Message* message, Argument* arguments);

using CreateWrapperFn = Proxy*(MX_SYSV*)(Proxy* proxy);
using WrapperDestroyFn = void(MX_SYSV*)(Proxy* wrapper);
using CreateQueueFn = EventQueue*(MX_SYSV*)(Display* display);
using SetQueueFn = void(MX_SYSV*)(Proxy* proxy, EventQueue* queue);
using MarshalFn = Proxy*(MX_SYSV*)(Proxy* proxy, std::uint32_t opcode, const Interface* interface,
                                   std::uint32_t version, std::uint32_t flags, Argument* arguments);
using AddDispatcherFn = int(MX_SYSV*)(Proxy* proxy, DispatcherFn dispatcher, const void* implementation,
                                      void* data);
using GetVersionFn = std::uint32_t(MX_SYSV*)(Proxy* proxy);
using DispatchQueuePendingFn = int(MX_SYSV*)(Display* display, EventQueue* queue);
using FlushFn = int(MX_SYSV*)(Display* display);
using ProxyDestroyFn = void(MX_SYSV*)(Proxy* proxy);

}  // namespace mx::native::wl
