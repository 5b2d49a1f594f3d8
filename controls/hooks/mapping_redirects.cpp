// The mapping lookup's catch of the game's hidden button mappings, and the
// native host's mouse-key filter on the game keyboard.

#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/game/game_calls.h"
#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using LookupFn = std::uint64_t MX_GAME_ABI(std::uint64_t, std::uint64_t, const std::uint32_t*);
using SubscriberFn = std::uint64_t MX_GAME_ABI(std::uint64_t, std::uint64_t);

// The button ids of the hidden mappings (the wheel's LB, focus mode's L3+R3,
// the radio menu's D-pad left, ...), caught only from the two walks of the
// mapping table that pass them (return addresses of the calls at 0x1D688A
// and 0x1D694B).
constexpr std::uint32_t HIDDEN_IDS[] = {0x3000, 0x3001, 0x3002, 0x3003, 0x3008, 0x300A, 0x300D};
constexpr std::uint32_t WALK_RETURNS[] = {0x1D6950, 0x1D688F};

// The native host sends the mouse buttons as F13..F19.
constexpr std::uint32_t FIRST_HOST_MOUSE_KEY = 0x7C;
constexpr std::uint32_t LAST_HOST_MOUSE_KEY = 0x82;

template <class T, std::size_t N>
bool one_of(T value, const T (&set)[N]) {
    for (T v : set)
        if (v == value) return true;
    return false;
}

bool plausible_mapping(std::uint64_t p) { return plausible_game_pointer(p, 8, LOWEST_GAME_ADDRESS + 1); }

void record(std::uint64_t mapping) {
    for (std::atomic<std::uint64_t>& slot : HIDDEN_MAPPINGS.slots) {
        std::uint64_t held = 0;
        if (slot.compare_exchange_strong(held, mapping, std::memory_order_acq_rel) || held == mapping) return;
    }
}

void catch_mapping(const std::uint32_t* id, std::uint64_t return_address, std::uint64_t caller_mapping) {
    if (id == nullptr || HIDDEN_MAPPINGS.catch_off.load(std::memory_order_relaxed) != 0) return;
    std::uint64_t base = HIDDEN_MAPPINGS.game_base.load(std::memory_order_acquire);
    if (!one_of(static_cast<std::uint32_t>(return_address - base), WALK_RETURNS)) return;
    std::optional<std::uint32_t> value = read_game<std::uint32_t>(reinterpret_cast<std::uint64_t>(id));
    if (!value || !one_of(*value, HIDDEN_IDS) || !plausible_mapping(caller_mapping)) return;
    std::optional<std::uint64_t> mapping = read_game<std::uint64_t>(caller_mapping);
    if (mapping && plausible_mapping(*mapping)) record(*mapping);
}

}  // namespace
}  // namespace mx::controls

using namespace mx;
using namespace mx::controls;

extern "C" MX_GAME_ABI std::uint64_t mx_catch_hidden_mapping(std::uint64_t a1, std::uint64_t a2,
                                                             const std::uint32_t* id, std::uint64_t return_address,
                                                             std::uint64_t caller_mapping) {
    catch_mapping(id, return_address, caller_mapping);
    return game_function<LookupFn>(replacement_target(Replacement::CatchHiddenMappingStub))(a1, a2, id);
}

extern "C" MX_GAME_ABI std::uint64_t mx_swallow_host_mouse_keys(std::uint64_t device, std::uint64_t event) {
    std::optional<std::uint32_t> word = read_game<std::uint32_t>(event);
    std::uint32_t key = word ? (*word >> 8) & 0xFF : 0;
    std::uint64_t saved = replacement_target(Replacement::SwallowHostMouseKeys);
    // Without a saved handler there is no one to pass the event to.
    if (saved == 0 || (key >= FIRST_HOST_MOUSE_KEY && key <= LAST_HOST_MOUSE_KEY)) return 0;
    return game_function<SubscriberFn>(saved)(device, event);
}
