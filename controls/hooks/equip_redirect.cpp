// The equip redirect: remembers the weapon argument of the player's own
// equip calls (the weapon stage re-equips with it), never of the runtime's
// own or of other characters'.

#include "controls/exchange/equip_capture.h"
#include "controls/game/game_calls.h"
#include "controls/hooks/replacements.h"
#include "controls/game/player_components.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using EquipFn = void MX_GAME_ABI(std::uint64_t, const std::uint64_t*, std::uint32_t, std::uint64_t);

// The descriptor's kind word of an unarmed equip, whose weapon words are 0.
constexpr std::uint32_t UNARMED_DESCRIPTOR = 0xA2719263;
constexpr std::uint32_t DESCRIPTOR_KIND = 0x20;
// The player's weapon slot block inside the equipped-weapons component.
constexpr std::uint64_t SLOT_BLOCK = 0x10;

bool unarmed(std::uint64_t descriptor) {
    if (!plausible_game_pointer(descriptor)) return false;
    return read_game<std::uint32_t>(descriptor + DESCRIPTOR_KIND) == UNARMED_DESCRIPTOR;
}

void capture(std::uint64_t a1, const std::uint64_t* a2, std::uint64_t a4) {
    std::uint64_t base = EQUIP_CAPTURE.game_base.load(std::memory_order_acquire);
    std::optional<std::uint64_t> weapons = find_player_component(base, EQUIPPED_WEAPONS_COMPONENT);
    if (!weapons || a1 != *weapons + SLOT_BLOCK) return;
    std::uint64_t words[2] = {0, 0};
    if (a2 != nullptr && !read_game_memory(reinterpret_cast<std::uint64_t>(a2), words, sizeof words)) return;
    if (words[0] == 0 && words[1] == 0 && !unarmed(a4)) return;
    EQUIP_CAPTURE.captured_words[0].store(words[0], std::memory_order_relaxed);
    EQUIP_CAPTURE.captured_words[1].store(words[1], std::memory_order_relaxed);
    EQUIP_CAPTURE.captured.store(1, std::memory_order_release);
}

}  // namespace
}  // namespace mx::controls

using namespace mx;
using namespace mx::controls;

extern "C" MX_GAME_ABI void mx_capture_equip_call(std::uint64_t a1, const std::uint64_t* a2, std::uint32_t a3,
                                                  std::uint64_t a4) {
    if (a3 == 0 && EQUIP_CAPTURE.equipping_now.load(std::memory_order_acquire) == 0) capture(a1, a2, a4);
    game_function<EquipFn>(replacement_target(Replacement::CaptureEquipCall))(a1, a2, a3, a4);
}
