#pragma once
// The redirects through which the game's action-value reads, pressed bits
// and pad reads reach the controls: each calls (or ends in) the game's own
// function and hands the game its answer with the runtime's values merged
// in. They run on any game thread, take no lock, allocate nothing and read
// the game's memory only through guarded reads.

#include <cstdint>

#include "controls/exchange/action_override_tables.h"
#include "controls/hooks/redirect_entries.h"

namespace mx::controls {

// The argument registers of a pad read as its entry stub saved them; the
// hook rewrites the one it replaces before the stub jumps on to the game.
struct PadCallRegisters {
    std::uint8_t xmm[4][16];
    std::uint64_t alignment;
    std::uint64_t return_address;
    std::uint64_t rcx, rdx, r8, r9;
};
static_assert(sizeof(PadCallRegisters) == 112);

}  // namespace mx::controls

extern "C" {

// The action-value read at its three kinds of site (the entry stubs put the
// caller's key register into the fourth argument).
MX_GAME_ABI std::uint64_t mx_intercept_action_value(std::uint64_t a1, std::uint64_t a2, std::uint32_t flag,
                                                    std::uint64_t key);
MX_GAME_ABI std::uint64_t mx_intercept_action_value_b(std::uint64_t a1, std::uint64_t a2, std::uint32_t flag,
                                                      std::uint64_t key);
MX_GAME_ABI std::uint64_t mx_intercept_action_value_c(std::uint64_t a1, std::uint64_t a2, std::uint32_t flag,
                                                      std::uint64_t key);

// The pressed-bit read of an action object.
MX_GAME_ABI bool mx_intercept_pressed_bit(std::uint64_t action_object);

// The pad reads' decisions, called by their entry stubs (pad_redirects.S).
MX_GAME_ABI void mx_decide_pad_button(mx::controls::PadCallRegisters* regs);
MX_GAME_ABI void mx_decide_left_trigger(mx::controls::PadCallRegisters* regs);
MX_GAME_ABI void mx_decide_right_trigger(mx::controls::PadCallRegisters* regs);
MX_GAME_ABI void mx_decide_first_stick(mx::controls::PadCallRegisters* regs);
MX_GAME_ABI void mx_decide_second_stick(mx::controls::PadCallRegisters* regs);
}
