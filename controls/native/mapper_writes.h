#pragma once
// Reading the game's mappings and bindings, and the runtime's writes into
// the mapper: a new binding from the game's allocator, its journal record,
// the store into a mapping, the routing rebuild. Shared by the hidden-mapping
// rebinds and the native key bindings; frame thread, under the step lock.

#include <cstdint>
#include <optional>
#include <span>

#include "base/vec.h"
#include "controls/native/mapper_group.h"
#include "controls/game/mapper_records.h"

namespace mx::controls {

inline constexpr std::uint32_t GAME_ALLOCATOR_RVA = 0x4D9C140;   // (8, bytes) -> block
inline constexpr std::uint32_t ROUTING_REBUILD_RVA = 0x1BA5250;  // (player's input mapper)
inline constexpr std::uint32_t PLAYER_INPUT_MAPPER_RVA = 0xAB77B90;
// While this byte is not 0 the game is not to be given new bindings.
inline constexpr std::uint32_t MAPPER_HOLD_RVA = 0xAB7A318;

// The most entries read of one binding.
inline constexpr std::uint32_t MAX_READ_ENTRIES = 8;

// A mapping's binding pointer and binding id.
struct MappingView {
    std::uint64_t binding = 0;
    std::uint32_t id = 0;
};
// None when the mapping is no usable pointer or cannot be read.
std::optional<MappingView> read_mapping(std::uint64_t mapping);

// A game binding as read: `usable` when the pointer passed its test and its
// header was read; `count` its entry count (0 when not usable); `entries`
// filled (and `complete` set) when the count is at most 8, the entry
// pointer is usable and the entries were read. An unusable binding has a
// complete, empty entry list.
struct BindingView {
    bool usable = false;
    bool complete = false;
    std::uint32_t count = 0;
    std::uint64_t entries_at = 0;
    FixedVec<GameSourceEntry, MAX_READ_ENTRIES> entries;
};
BindingView read_binding(std::uint64_t binding);

// Whether the game's hold byte is set (an unreadable byte counts as set).
bool mapper_on_hold(std::uint64_t game_base);

// A binding of the runtime's with these entries inline, from the game's
// allocator; 0 when the allocator gave no usable block.
std::uint64_t allocate_runtime_binding(std::uint64_t game_base, std::span<const GameSourceEntry> entries);

// Records a binding the runtime has just filled (`list`, its inline entries
// `current`) that replaces `list_key` in `mapping` for `owner`: the game's
// entries it replaces are those of the first record for `list_key` with as
// many entries, else `fallback`; with `restore` they are also written over
// the new binding's entries (controller mode), before the binding is stored
// anywhere.
void journal_binding_entries(BindingSwaps& journal, bool restore, std::uint64_t list, std::uint64_t list_key,
                             std::span<const GameSourceEntry> current, std::span<const GameSourceEntry> fallback,
                             std::uint64_t mapping, BindingOwner owner = {});

// Whether the mapping holds this binding now; one that cannot be read holds none.
bool mapping_holds(std::uint64_t mapping, std::uint64_t binding);

// The runtime's bindings that live native replacements put back when their
// line goes (a native binding stored over a rebound hidden mapping), sorted:
// out of their mapping for now, still the game's to get back, so their
// records stay and follow the device.
Vec<std::uint64_t> bindings_put_back(const NativeMapperGroup& group);
bool is_put_back(std::span<const std::uint64_t> put_back, std::uint64_t binding);

// Drops the journal's records and the native bindings' replacements whose
// mapping no longer holds the runtime's binding: the game rebuilt it, or a
// restore put the game's own back. Such a binding is never stored again (a
// new bind allocates a new one), so nothing is to be written into it or put
// back from it; except one that a live replacement puts back (a native
// binding over a rebound hidden mapping), whose record stays with it. One
// read per record; run after a stage stored or restored.
void drop_released_bindings(NativeMapperGroup& group);

// Stores `to` as the mapping's binding while it still holds `from`.
bool swap_mapping_binding(std::uint64_t mapping, std::uint64_t from, std::uint64_t to);

// Asks the game to rebuild its routing from the player's input mapper.
void request_routing_rebuild(std::uint64_t game_base);

}  // namespace mx::controls
