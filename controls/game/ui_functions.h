#pragma once
// The game's UI functions the menu pointer calls, as typed pointers at their
// RVAs: the one place a game address becomes a callable. Callers reach these
// only after the controls start compared the functions' first bytes with the
// supported build's and installed the menu redirects.

#include <cstdint>

#define MX_GAME_CALL __attribute__((ms_abi))

namespace mx::controls {

inline constexpr std::uint32_t NODE_BOUNDS_FN = 0x108ABF0;
inline constexpr std::uint32_t CTRL_FOCUSABLE_FN = 0x232F250;
inline constexpr std::uint32_t MGR_FOCUSABLE_FN = 0x2A295F0;
inline constexpr std::uint32_t CTRL_FOCUS_FN = 0x232F300;
inline constexpr std::uint32_t MGR_FOCUS_FN = 0x2A28820;
inline constexpr std::uint32_t CTRL_SELECT_INDEX_FN = 0x232E580;
inline constexpr std::uint32_t MGR_SELECT_INDEX_FN = 0x2A28670;
inline constexpr std::uint32_t ITEM_PROVIDER_FN = 0x8E84E0;
inline constexpr std::uint32_t ITEM_INDEX_FN = 0x2A2BC50;
inline constexpr std::uint32_t UI_FRAME_JOB_FN = 0xCAB350;
inline constexpr std::uint32_t STOCK_UI_HANDLER_FN = 0x583F9B0;
// The UI system class table's message handler slot; holds the stock handler.
inline constexpr std::uint32_t UI_SYSTEM_HANDLER_SLOT = 0x619E1A0;

// Fills x, y, width, height.
using NodeBoundsFn = void(MX_GAME_CALL*)(std::uint64_t node, float* bounds);
// The answer is the low byte.
using FocusableFn = std::uint8_t(MX_GAME_CALL*)(std::uint64_t controller);
// Nonzero when the list maps child positions to item indices.
using ItemProviderFn = std::uint64_t(MX_GAME_CALL*)(std::uint64_t list_node);
// -1 (or another negative) is none.
using ItemIndexFn = std::int32_t(MX_GAME_CALL*)(std::uint64_t list_node, std::uint32_t position);
// The game's focus: (screen controller, focus request, 3 for CTRL / 2 for MGR).
using FocusFn = void(MX_GAME_CALL*)(std::uint64_t screen_controller, const void* request, std::uint32_t mode);
// The game's select-index: (list controller, 3 / 2, true); the index comes
// from the controller's requested-index word.
using SelectIndexFn = void(MX_GAME_CALL*)(std::uint64_t list_controller, std::uint32_t mode, std::uint8_t flag);
using UiFrameJobFn = void(MX_GAME_CALL*)(std::uint64_t job_arg);
using UiHandlerFn = std::uint64_t(MX_GAME_CALL*)(std::uint64_t object, std::uint64_t a2, std::uint64_t a3,
                                                 std::uint64_t a4);

// A focus request: the target node, then 16 bytes of all ones.
struct FocusRequest {
    std::uint64_t node;
    std::uint64_t ones[2] = {~std::uint64_t{0}, ~std::uint64_t{0}};
};
static_assert(sizeof(FocusRequest) == 24);

template <class Fn>
Fn game_function(std::uint64_t base, std::uint32_t rva) {
    return reinterpret_cast<Fn>(base + rva);
}

}  // namespace mx::controls

namespace mx::controls {

// The one write into a game object: a field of an object whose neighbouring
// field was just read through the guarded read, so the object is there.
template <class T>
void write_game_field(std::uint64_t address, const T& value) {
    __builtin_memcpy(reinterpret_cast<void*>(address), &value, sizeof value);
}

}  // namespace mx::controls
