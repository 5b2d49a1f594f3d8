/*
 * Remembers action names by hash, and the hash of each action index, in fixed storage without heap
 * use. Readers probe the name table without a lock, while writers take turns through a spin lock
 * and publish a slot by setting its filled flag last. Outside the test reset nothing is removed,
 * so a returned view stays valid and a probe may stop at the first empty slot.
 */
#include "runtime/keycaps/action_names.h"

#include <atomic>
#include <cstring>

#include "base/spin_lock.h"

namespace mx::keycaps {
namespace {

using config::ACTION_COUNT;
using config::ActionHash;
using config::ActionIndex;

// Every row's name fits: the table's names and "ID_" forms come to about
// 12 KB, a name to 43 bytes.
constexpr std::size_t SLOT_COUNT = 2048;  // a power of two, over twice the rows
constexpr std::size_t NAME_BYTES = 16384;

struct NameSlot {
    std::atomic<std::uint8_t> filled{0};  // set last, with release
    std::uint8_t size = 0;
    std::uint16_t at = 0;
    ActionHash hash = 0;
};

struct ActionNames {
    SpinLock writer;
    NameSlot slots[SLOT_COUNT];
    char names[NAME_BYTES] = {};
    std::size_t used = 0;
    // Per index: bit 32 set once known, bit 33 when the row has no hash.
    std::atomic<std::uint64_t> hashes[ACTION_COUNT] = {};
};
constinit ActionNames g_names;

constexpr std::uint64_t KNOWN = 1ull << 32;
constexpr std::uint64_t NO_HASH = 1ull << 33;

// The top 11 bits of the 32-bit product pick the slot: hash 1 gives 0x9E3779B1 >> 21 = 1265.
std::size_t first_slot(ActionHash hash) { return (hash * 0x9E3779B1u) >> (32 - 11); }
static_assert(SLOT_COUNT == 1u << 11);

}  // namespace

std::optional<std::string_view> remembered_action_name(ActionHash hash) {
    for (std::size_t n = 0, i = first_slot(hash); n < SLOT_COUNT; ++n, i = (i + 1) % SLOT_COUNT) {
        const NameSlot& slot = g_names.slots[i];
        // The acquire load pairs with the writer's release store, so a filled slot's other fields
        // and name bytes are complete.
        if (slot.filled.load(std::memory_order_acquire) == 0) return std::nullopt;
        if (slot.hash == hash) return std::string_view(g_names.names + slot.at, slot.size);
    }
    return std::nullopt;
}

void remember_action_name(ActionHash hash, std::string_view name) {
    // A busy lock drops the name instead of waiting; the size limit is what the slot's one-byte
    // size can hold.
    if (name.empty() || name.size() > 0xFF || !g_names.writer.try_lock()) return;
    if (g_names.used + name.size() <= NAME_BYTES) {
        for (std::size_t n = 0, i = first_slot(hash); n < SLOT_COUNT; ++n, i = (i + 1) % SLOT_COUNT) {
            NameSlot& slot = g_names.slots[i];
            if (slot.filled.load(std::memory_order_relaxed) != 0) {
                if (slot.hash == hash) break;  // remembered meanwhile
                continue;
            }
            std::memcpy(g_names.names + g_names.used, name.data(), name.size());
            slot.hash = hash;
            slot.at = static_cast<std::uint16_t>(g_names.used);
            slot.size = static_cast<std::uint8_t>(name.size());
            g_names.used += name.size();
            slot.filled.store(1, std::memory_order_release);
            break;
        }
    }
    g_names.writer.unlock();
}

std::optional<ActionHash> action_hash_at(ActionIndex index) {
    if (index >= ACTION_COUNT) return std::nullopt;
    std::uint64_t word = g_names.hashes[index].load(std::memory_order_relaxed);
    if ((word & KNOWN) == 0) {
        // Racing writers store the same word.
        const std::optional<ActionHash> hash = config::lookup_action_hash(index);
        // Hash 0x12 is stored as 0x100000012 and a row without one as 0x300000000, so zero can
        // only mean not asked yet.
        word = KNOWN | (hash ? *hash : NO_HASH);
        g_names.hashes[index].store(word, std::memory_order_relaxed);
    }
    if ((word & NO_HASH) != 0) return std::nullopt;
    return static_cast<ActionHash>(word);
}

// No reader may run alongside or keep an earlier view, as later names overwrite the same bytes.
void forget_action_names_for_test() {
    SpinGuard guard(g_names.writer);
    for (NameSlot& slot : g_names.slots) slot.filled.store(0, std::memory_order_relaxed);
    g_names.used = 0;
    for (auto& h : g_names.hashes) h.store(0, std::memory_order_relaxed);
}

}  // namespace mx::keycaps
