#include "controls/game/player_components.h"

#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

constexpr std::uint32_t HANDLE_OFFSET = 0x9C;
// Bits 17..21 of a handle say its kind; 3 is an entity that has a row.
constexpr std::uint32_t HANDLE_KIND_MASK = 0x3E0000;
constexpr std::uint32_t HANDLE_KIND_ENTITY = 0x60000;
constexpr std::uint32_t HANDLE_INDEX_MASK = 0x1FFFF;
constexpr std::uint16_t NO_COMPONENT = 0xFFFF;
constexpr std::uint64_t MAX_ELEMENT_SIZE = 0xFFFFF;

}  // namespace

std::optional<std::uint64_t> find_player_component(std::uint64_t base, std::uint32_t id) {
    const std::uint64_t player = read_game_pointer(base + LOCAL_PLAYER_RVA);
    if (!player) return std::nullopt;
    std::optional<std::uint32_t> handle = read_game<std::uint32_t>(player + HANDLE_OFFSET);
    if (!handle || (*handle & HANDLE_KIND_MASK) != HANDLE_KIND_ENTITY) return std::nullopt;

    std::uint64_t slots = read_game<std::uint64_t>(base + COMPONENT_SLOTS_RVA).value_or(0);
    std::optional<std::uint32_t> width = read_game<std::uint32_t>(base + COMPONENT_ROW_WIDTH_RVA);
    // An id past the row's width would read the next entity's row.
    if (!width || *width == 0 || id >= *width || !plausible_game_pointer(slots, 1, LOWEST_GAME_ADDRESS, NO_ADDRESS_END))
        return std::nullopt;
    std::uint64_t cell = (static_cast<std::uint64_t>(*handle & HANDLE_INDEX_MASK) * *width + id) * 2;
    // An unreadable slot is no component, never slot 0's.
    std::optional<std::uint16_t> slot = read_game<std::uint16_t>(slots + cell);
    if (!slot || *slot == NO_COMPONENT) return std::nullopt;

    struct ComponentArray {
        std::uint64_t base;
        std::uint64_t element_size;
    };
    std::uint64_t arrays = read_game<std::uint64_t>(base + COMPONENT_ARRAYS_RVA).value_or(0);
    ComponentArray array = read_game<ComponentArray>(arrays + static_cast<std::uint64_t>(id) * 16).value_or(ComponentArray{});
    if (!plausible_game_pointer(array.base) || array.element_size < 1 || array.element_size > MAX_ELEMENT_SIZE) return std::nullopt;
    return array.base + *slot * array.element_size;
}

}  // namespace mx::controls
