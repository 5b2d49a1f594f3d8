#include "runtime/keycaps/state.h"

#include <new>
#include <utility>

#include "base/alloc.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/win/win_types.h"

namespace mx::keycaps {

constinit SpinLock keycap_state_lock;
constinit KeycapSlot KEYCAP_STATE;
constinit std::atomic<std::uint8_t> pad_glyphs{0};
constinit std::atomic<std::uint8_t> azerty_glyphs{0};

namespace {

// Where the supported build keeps the player and how it answers for him.
constexpr std::uint32_t PLAYER_POINTER_RVA = 0xAB56E38;
constexpr std::uint32_t PLAYER_CHECK_RVA = 0x50718B0;   // (player, 1) -> the in-world answer below
constexpr std::uint32_t PLAYER_IN_WORLD_RVA = 0xAB778D0;
constexpr std::uint32_t VEHICLE_OF_RVA = 0x4DD7510;      // (player's id) -> vehicle or null
constexpr std::uint32_t DRIVER_OF_RVA = 0x4EB3750;       // (vehicle's id) -> its driver
constexpr std::uint32_t ENTITY_ID_OFFSET = 0x9C;
constexpr std::uint32_t VEHICLE_KIND_OFFSET = 0xFA;

using PlayerCheckFn = std::uint64_t(MX_WINAPI*)(std::uint64_t player, std::uint32_t one);
using EntityOfIdFn = std::uint64_t(MX_WINAPI*)(std::uint32_t id);

// A game function of the supported build, typed as the game declares it.
template <class Fn>
Fn game_function(std::uint64_t image, std::uint32_t rva) {
    return reinterpret_cast<Fn>(static_cast<std::uintptr_t>(image + rva));
}

std::string_view state_of_vehicle_kind(const Config& config, std::uint8_t kind) {
    for (const config::VehicleKindSection& v : config.vehicle_kinds) {
        if (v.kind != kind) continue;
        for (std::string_view name : VEHICLE_KIND_STATES)
            if (v.section.view() == name) return name;
        return STATE_VEHICLE;
    }
    return STATE_VEHICLE;
}

}  // namespace

std::array<KeyCode, KEYCAP_COUNT> make_key_caps() {
    std::array<KeyCode, KEYCAP_COUNT> caps = {};
    for (std::size_t i = 0; i < KEYCAP_COUNT; ++i)
        caps[i] = config::parse_key_name(KEYCAP_NAMES[i].name()).value_or(0);
    return caps;
}

std::optional<std::uint32_t> keycap_position(const KeycapState& state, KeyCode key) {
    if (key == 0) return std::nullopt;
    for (std::uint32_t i = 0; i < KEYCAP_COUNT; ++i)
        if (state.key_caps[i] == key) return i;
    return std::nullopt;
}

TokenResolution keycap_of(const KeycapState& state, KeyCode key) {
    std::optional<std::uint32_t> at = keycap_position(state, key);
    if (!at) return {};
    return {true, KEYCAP_ICON_BASE + *at};
}

void publish_keycap_state(KeycapState&& state) {
    if (KEYCAP_STATE.state != nullptr) {
        *KEYCAP_STATE.state = std::move(state);
        return;
    }
    void* room = mem_alloc(sizeof(KeycapState));
    if (room == nullptr) alloc_failed(sizeof(KeycapState));
    KEYCAP_STATE.state = ::new (room) KeycapState(std::move(state));
}

void unpublish_keycap_state_for_test() {
    if (KEYCAP_STATE.state == nullptr) return;
    KEYCAP_STATE.state->~KeycapState();
    mem_free(KEYCAP_STATE.state);
    KEYCAP_STATE.state = nullptr;
}

// Reads go through the guarded reads, so a player or vehicle the game is
// tearing down makes the answer "menu" or "foot" instead of a fault; the
// three functions are called as the supported build provides them.
std::string_view current_keycap_state(const KeycapState& state) {
    const std::uint64_t image = game_image_base();
    if (image == 0) return STATE_MENU;
    const std::uint64_t player = read_game<std::uint64_t>(image + PLAYER_POINTER_RVA).value_or(0);
    if (player == 0) return STATE_MENU;
    // The id read first: the game is asked only about a character it can read.
    const std::optional<std::uint32_t> player_id = read_game<std::uint32_t>(player + ENTITY_ID_OFFSET);
    if (!player_id) return STATE_MENU;
    if (game_function<PlayerCheckFn>(image, PLAYER_CHECK_RVA)(player, 1) != image + PLAYER_IN_WORLD_RVA)
        return STATE_MENU;
    const std::uint64_t vehicle = game_function<EntityOfIdFn>(image, VEHICLE_OF_RVA)(*player_id);
    if (vehicle == 0) return STATE_FOOT;
    const std::optional<std::uint32_t> vehicle_id = read_game<std::uint32_t>(vehicle + ENTITY_ID_OFFSET);
    if (!vehicle_id) return STATE_FOOT;
    if (game_function<EntityOfIdFn>(image, DRIVER_OF_RVA)(*vehicle_id) != player) return STATE_PASSENGER;
    const std::optional<std::uint8_t> kind = read_game<std::uint8_t>(vehicle + VEHICLE_KIND_OFFSET);
    if (!kind) return STATE_VEHICLE;
    return state_of_vehicle_kind(state.config, *kind);
}

void clear_token_cache(KeycapState& state) {
    OrderedMap<TokenCacheKey, TokenResolution> old = std::move(state.token_cache);
    state.token_cache = {};
}

}  // namespace mx::keycaps
