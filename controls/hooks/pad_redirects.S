// The pad reader's five redirects. Each saves the read's argument registers
// (RCX, RDX, R8, R9 in the caller's home space, XMM0-XMM3 in its frame),
// hands their block (PadCallRegisters, value_redirects.h) to its C++
// decision, which rewrites the value it replaces, and tail-jumps to the
// stock function with every register as the block now holds it, so what the
// decision does not change (a trigger's second argument, integer and XMM1
// alike) reaches the game untouched.

#include "host/game/shim_kit.h"

// Frame: home 32 | XMM0-3 64 | alignment 8; the block starts at XMM0.
.macro pad_redirect name, decide, index
    mx_shim_begin \name
    mx_shim_home_save
    mx_shim_alloc 104
    mx_shim_xmm_save 32
    lea 32(%rsp), %rcx
    mx_shim_call \decide
    mx_shim_xmm_load 32
    mx_shim_home_load 104
    mx_shim_free 104
    jmp *mx_replacement_targets+8*\index(%rip)
    mx_shim_end \name
.endm

    pad_redirect mx_intercept_pad_button, mx_decide_pad_button, 4
    pad_redirect mx_intercept_left_trigger, mx_decide_left_trigger, 5
    pad_redirect mx_intercept_right_trigger, mx_decide_right_trigger, 6
    pad_redirect mx_intercept_first_stick, mx_decide_first_stick, 7
    pad_redirect mx_intercept_second_stick, mx_decide_second_stick, 8

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif
