/*
 * Lays out two Wayland interface descriptors and their message tables in one block, whose parts
 * point at each other. The first caller builds it under the lock and publishes it through an
 * atomic pointer; later callers take it from there without locking, and their own argument goes
 * unused.
 */
#include "host/native/wayland_protocol.h"

#include <atomic>
#include <new>

#include "base/spin_lock.h"
#include "host/process/heap.h"

namespace mx::native {
namespace {

// Everything the descriptors point at, in one heap block: the library keeps
// the pointers for as long as the objects live, so the block is never freed.
struct ProtocolBlock {
    // One entry per argument: "uuffff" has six, none an object, so all stay null.
    const wl::Interface* null_types[6];
    const wl::Interface* get_relative_pointer_types[2];
    wl::Message relative_pointer_events[1];
    wl::Message relative_pointer_requests[1];
    wl::Message manager_requests[2];
    wl::Interface relative_pointer;
    wl::Interface manager;
};

constinit SpinLock g_lock;
constinit std::atomic<ProtocolBlock*> g_block{nullptr};

ProtocolBlock* build(const wl::Interface* pointer_interface) {
    void* memory = heap_alloc(sizeof(ProtocolBlock));
    if (memory == nullptr) return nullptr;
    auto* b = new (memory) ProtocolBlock{};
    for (auto& t : b->null_types) t = nullptr;
    b->relative_pointer_events[0] = {"relative_motion", "uuffff", b->null_types};
    b->relative_pointer_requests[0] = {"destroy", "", b->null_types};
    b->relative_pointer = {"zwp_relative_pointer_v1", 1, 1, b->relative_pointer_requests, 1,
                           b->relative_pointer_events};
    // In the order of the signature "no": the new object's interface, then that of the object
    // passed in.
    b->get_relative_pointer_types[0] = &b->relative_pointer;
    b->get_relative_pointer_types[1] = pointer_interface;
    // A request's index is its opcode: destroy is 0, get_relative_pointer 1.
    b->manager_requests[0] = {"destroy", "", b->null_types};
    b->manager_requests[1] = {"get_relative_pointer", "no", b->get_relative_pointer_types};
    b->manager = {"zwp_relative_pointer_manager_v1", 1, 2, b->manager_requests, 0, nullptr};
    return b;
}

}  // namespace

RelativePointerProtocol build_relative_pointer_protocol(const wl::Interface* pointer_interface) {
    ProtocolBlock* block = g_block.load(std::memory_order_acquire);
    if (block == nullptr) {
        SpinGuard hold(g_lock);
        // Another thread may have built the block while this one waited for the lock.
        block = g_block.load(std::memory_order_relaxed);
        if (block == nullptr) {
            block = build(pointer_interface);
            // A failed build stores null, so the next call tries again.
            g_block.store(block, std::memory_order_release);
        }
    }
    if (block == nullptr) return {nullptr, nullptr};
    return {&block->manager, &block->relative_pointer};
}

void reset_relative_pointer_protocol_for_test() {
    SpinGuard hold(g_lock);
    heap_free(g_block.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace mx::native
