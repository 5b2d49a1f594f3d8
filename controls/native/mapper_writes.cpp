/*
 * Reads the game's mappings and bindings into local views and carries out the steps that replace a
 * binding: allocate and fill a block, journal it, then swap the mapping's pointer. Journalling may
 * still rewrite the new block's entries, so it has to come before the swap that shows the block to
 * the game. The journal and the replacement lists in NativeMapperGroup both refer to these
 * bindings, and the cleanup checks both against what the mappings hold now.
 */
#include "controls/native/mapper_writes.h"

#include <algorithm>

#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using AllocatorFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t alignment, std::uint64_t size);
using RebuildFn = void(__attribute__((ms_abi)) *)(std::uint64_t mapper);

constexpr std::uint64_t ALLOCATOR_ALIGNMENT = 8;

}  // namespace

std::optional<MappingView> read_mapping(std::uint64_t mapping) {
    if (!is_usable_mapping_pointer(mapping)) return std::nullopt;
    // The binding pointer and the id in one read.
    std::uint8_t bytes[12];
    // Twelve bytes from +0x10 cover the pointer there and the id at +0x18, so the two copies below
    // take offsets 0 and 8.
    if (!read_game_memory(mapping + MAPPING_BINDING_OFFSET, bytes, sizeof bytes)) return std::nullopt;
    MappingView view;
    __builtin_memcpy(&view.binding, bytes, 8);
    __builtin_memcpy(&view.id, bytes + 8, 4);
    return view;
}

BindingView read_binding(std::uint64_t binding) {
    BindingView view;
    GameBinding header;
    if (!is_usable_mapping_pointer(binding) || !read_game_memory(binding, &header, sizeof header)) {
        view.complete = true;
        return view;
    }
    view.usable = true;
    view.count = header.count;
    view.entries_at = header.entries;
    // Returning here leaves `complete` false while `count` keeps the game's number, so a list of 9
    // entries isn't mistaken for an empty one. The limit also keeps the read below inside the
    // array.
    if (header.count > MAX_READ_ENTRIES || !is_usable_mapping_pointer(header.entries)) return view;
    GameSourceEntry entries[MAX_READ_ENTRIES];
    if (header.count != 0 && !read_game_memory(header.entries, entries, header.count * sizeof(GameSourceEntry)))
        return view;
    for (std::uint32_t i = 0; i < header.count; ++i) view.entries.push_back(entries[i]);
    view.complete = true;
    return view;
}

bool mapper_on_hold(std::uint64_t game_base) {
    return read_game<std::uint8_t>(game_base + MAPPER_HOLD_RVA).value_or(1) != 0;
}

std::uint64_t allocate_runtime_binding(std::uint64_t game_base, std::span<const GameSourceEntry> entries) {
    auto allocate = reinterpret_cast<AllocatorFn>(game_base + GAME_ALLOCATOR_RVA);
    const auto count = static_cast<std::uint32_t>(entries.size());
    std::uint64_t binding = allocate(ALLOCATOR_ALIGNMENT, allocated_binding_size(count));
    if (!is_usable_mapping_pointer(binding)) return 0;
    // The game's block, read whole before the runtime writes into it.
    std::uint8_t fresh[allocated_binding_size(MAX_READ_ENTRIES)];
    // The size test keeps the read inside `fresh`. The bytes read go unused; only the success of
    // the read matters.
    if (allocated_binding_size(count) > sizeof fresh ||
        !read_game_memory(binding, fresh, allocated_binding_size(count)))
        return 0;
    // The entry pointer aims into the same block, so header and entries share one allocation.
    write_game(binding, GameBinding{count, count, binding + INLINE_ENTRIES_OFFSET});
    for (std::uint32_t i = 0; i < count; ++i)
        write_game(binding + INLINE_ENTRIES_OFFSET + i * sizeof(GameSourceEntry), entries[i]);
    return binding;
}

void journal_binding_entries(BindingSwaps& journal, bool restore, std::uint64_t list, std::uint64_t list_key,
                             std::span<const GameSourceEntry> current, std::span<const GameSourceEntry> fallback,
                             std::uint64_t mapping, BindingOwner owner) {
    BindingSwap record;
    record.key_entries.append(current);
    const BindingSwap* first = nullptr;
    // Carries the game's entries through a chain of replacements. If A replaced the game's G and B
    // now replaces A, `list_key` is A: its record supplies G's entries for B, where A's own
    // contents could be the runtime's keys.
    for (const BindingSwap& swap : journal)
        if (swap.binding == list_key && swap.controller_entries.size() == current.size()) {
            first = &swap;
            break;
        }
    record.controller_entries.append(first != nullptr ? first->controller_entries.span() : fallback);
    GameSourceEntry held[MAX_READ_ENTRIES];
    const std::size_t n = record.controller_entries.size();
    // `held` only shows that the range can be read. The record keeps the key entries either way,
    // so both sets stay known.
    if (restore && n <= MAX_READ_ENTRIES &&
        read_game_memory(list + INLINE_ENTRIES_OFFSET, held, n * sizeof(GameSourceEntry)))
        for (std::size_t i = 0; i < n; ++i)
            write_game(list + INLINE_ENTRIES_OFFSET + i * sizeof(GameSourceEntry), record.controller_entries[i]);
    record.binding = list;
    record.mapping = mapping;
    record.owner = owner;
    // Appended last, so bind can undo a failed swap with pop_back.
    journal.push_back(std::move(record));
}

bool mapping_holds(std::uint64_t mapping, std::uint64_t binding) {
    std::optional<MappingView> m = read_mapping(mapping);
    return m && m->binding == binding;
}

Vec<std::uint64_t> bindings_put_back(const NativeMapperGroup& group) {
    Vec<std::uint64_t> put_back;
    const auto collect = [&](const Vec<BindingReplacement>& replacements) {
        // Say a hidden rebind stored H in mapping M and a native entry then stored N over it. The
        // replacement's `game_binding` is H, which the journal holds, so H is listed for as long
        // as M holds N.
        for (const BindingReplacement& r : replacements)
            if (group.binding_swaps.holds(r.game_binding) && mapping_holds(r.mapping, r.runtime_binding))
                put_back.push_back(r.game_binding);
    };
    for (const auto& [action, bound] : group.native_bound) collect(bound.replacements);
    for (const auto& [action, bound] : group.native_axes_bound) collect(bound.replacements);
    // is_put_back searches by halves and needs this order.
    std::sort(put_back.begin(), put_back.end());
    return put_back;
}

bool is_put_back(std::span<const std::uint64_t> put_back, std::uint64_t binding) {
    return std::binary_search(put_back.begin(), put_back.end(), binding);
}

void drop_released_bindings(NativeMapperGroup& group) {
    const auto drop = [](Vec<BindingReplacement>& replacements) {
        // A mapping that can't be read counts as released too, so its replacement goes.
        BindingReplacement* kept = std::remove_if(replacements.begin(), replacements.end(), [](const BindingReplacement& r) {
            return !mapping_holds(r.mapping, r.runtime_binding);
        });
        replacements.erase(static_cast<std::size_t>(kept - replacements.begin()), replacements.size());
    };
    // Only the replacement lists shrink. The entries per action stay, because apply_keys reads
    // their `stored` flag to tell a repeated bind from a first one.
    for (auto& [action, bound] : group.native_bound) drop(bound.replacements);
    for (auto& [action, bound] : group.native_axes_bound) drop(bound.replacements);
    const Vec<std::uint64_t> put_back = bindings_put_back(group);
    // While M holds N over H, N's record passes the first test and H's is kept by the second. Once
    // the game gives M another binding, both records go.
    group.binding_swaps.drop_if([&](const BindingSwap& swap) {
        return !mapping_holds(swap.mapping, swap.binding) && !is_put_back(put_back.span(), swap.binding);
    });
}

// `from` is the binding the caller read earlier, so a change by the game in between isn't
// overwritten. On false, bind removes its new journal record.
bool swap_mapping_binding(std::uint64_t mapping, std::uint64_t from, std::uint64_t to) {
    return swap_game_word(mapping + MAPPING_BINDING_OFFSET, from, to);
}

void request_routing_rebuild(std::uint64_t game_base) {
    reinterpret_cast<RebuildFn>(game_base + ROUTING_REBUILD_RVA)(game_base + PLAYER_INPUT_MAPPER_RVA);
}

}  // namespace mx::controls
