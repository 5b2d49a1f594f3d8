#include "controls/native/device_lists.h"

#include <algorithm>

#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/input/device_mode.h"
#include "controls/native/mapper_writes.h"
#include "controls/step/run_log.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

// The game may rebuild its bindings and release the runtime's: a binding is
// written only while the mapping it was stored into still points at it, or
// while a native binding in that mapping is to put it back.
void write_entries(const BindingSwap& swap, bool controller, std::span<const std::uint64_t> put_back) {
    const Vec<GameSourceEntry>& source = controller ? swap.controller_entries : swap.key_entries;
    if (source.empty() || swap.key_entries.empty()) return;
    if (!mapping_holds(swap.mapping, swap.binding) && !is_put_back(put_back, swap.binding)) return;
    const std::size_t n = std::min(source.size(), swap.key_entries.size());
    const std::uint64_t entries = swap.binding + INLINE_ENTRIES_OFFSET;
    GameSourceEntry held[MAX_READ_ENTRIES];
    if (n > MAX_READ_ENTRIES || !read_game_memory(entries, held, n * sizeof(GameSourceEntry))) return;
    for (std::size_t i = 0; i < n; ++i) write_game(entries + i * sizeof(GameSourceEntry), source[i]);
}

}  // namespace

DeviceLists switch_device_lists(const SlowStep& slow, NativeMapperGroup& mapper_g, DeviceModeGroup& device_g,
                                RunLog& log) {
    const auto mode = static_cast<std::uint8_t>(device_g.device_mode);
    if (mode == mapper_g.lists_hold_controller || slow.game_base == 0) return {.switched = false};
    mapper_g.lists_hold_controller = mode;
    const Vec<std::uint64_t> put_back = bindings_put_back(mapper_g);
    for (const BindingSwap& swap : mapper_g.binding_swaps) write_entries(swap, mode == 1, put_back.span());
    HIDDEN_MAPPINGS.catch_off.store(mode, std::memory_order_relaxed);
    request_mapping_refresh(slow.game_base);
    device_g.refresh_countdown = DEVICE_SWITCH_REFRESH_STEPS;
    log_run_line(log, "DEVICE {} binding lists hold their {}", mapper_g.binding_swaps.size(),
                 std::string_view(mode == 1 ? "controller sources" : "keys again"));
    return {.switched = true};
}

}  // namespace mx::controls
