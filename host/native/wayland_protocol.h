#pragma once
// The relative-pointer protocol (zwp_relative_pointer_manager_v1 and
// zwp_relative_pointer_v1, unstable v1) as interface descriptors built at run
// time: the host's library knows only the core protocol.

#include "host/native/wayland_wire.h"

namespace mx::native {

struct RelativePointerProtocol {
    const wl::Interface* manager;
    const wl::Interface* relative_pointer;
};

// Built once on the runtime's heap, for the life of the process; later calls
// give the same descriptors. `pointer_interface` is the host's wl_pointer
// (the argument type of get_relative_pointer). Null members when the heap is
// out of memory.
RelativePointerProtocol build_relative_pointer_protocol(const wl::Interface* pointer_interface);

// Tests only: frees the descriptors, so the next call builds them anew with
// its own pointer interface. Nothing may use the old ones any more.
void reset_relative_pointer_protocol_for_test();

}  // namespace mx::native
