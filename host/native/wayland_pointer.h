#pragma once
// The Wayland listener's record and its one dispatcher: every event of the
// registry, seat, pointer, keyboard and relative pointer that the runtime's
// private queue delivers passes through `dispatch_wayland_event`, which binds
// the objects as the compositor offers them and folds the events into
// NATIVE_POINTER.

#include <cstdint>

#include "host/native/wayland_wire.h"

namespace mx::native {

// The object kinds, given to the library as each object's implementation data.
enum class WaylandObject : std::uintptr_t { registry = 1, seat = 2, pointer = 3, keyboard = 4, relative_pointer = 5 };

struct WaylandPointer {
    std::int32_t wheel_v120;   // this pointer frame's wheel, 120 a notch, Wayland's sign (towards the user)
    std::uint8_t wheel_discrete_seen;
    std::int64_t axis_sum;        // this frame's continuous vertical axis, 24.8
    std::int64_t axis_remainder;  // 1/256 of a v120 unit carried between frames
    std::uint8_t pointer_focus;
    std::uint8_t keyboard_present;  // a keyboard exists: its focus decides NATIVE_POINTER.focus
    wl::CreateWrapperFn create_wrapper;
    wl::WrapperDestroyFn wrapper_destroy;
    wl::CreateQueueFn create_queue;
    wl::SetQueueFn set_queue;
    wl::MarshalFn marshal;
    wl::AddDispatcherFn add_dispatcher;
    wl::GetVersionFn get_version;
    wl::DispatchQueuePendingFn dispatch_queue_pending;
    wl::FlushFn flush;
    // Objects whose version lacks a release request are destroyed locally.
    wl::ProxyDestroyFn proxy_destroy;
    const wl::Interface* registry_interface;
    const wl::Interface* seat_interface;
    const wl::Interface* pointer_interface;
    const wl::Interface* keyboard_interface;
    wl::Display* display;
    wl::EventQueue* queue;
    const wl::Interface* manager_interface;
    const wl::Interface* relative_pointer_interface;
    wl::Proxy* seat;
    wl::Proxy* manager;
    wl::Proxy* pointer;
    wl::Proxy* keyboard;
    wl::Proxy* relative_pointer;
};

// One record on the runtime's heap, its contents undefined (the caller fills
// every field); null when the heap is out of memory.
WaylandPointer* new_wayland_pointer_state();

// A wl_dispatcher_func_t: `implementation` is the object's WaylandObject kind.
// Works on NATIVE_POINTER.wayland; does nothing without it. Always 0.
int MX_SYSV dispatch_wayland_event(const void* implementation, void* proxy, std::uint32_t opcode,
                                   const wl::Message* message, wl::Argument* arguments);

}  // namespace mx::native
