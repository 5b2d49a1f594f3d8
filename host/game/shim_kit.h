#pragma once
// Shims: the entry points that stand in for a game function at a redirected
// site when the function's argument types are only partly known. The stock
// function gets the caller's RCX, RDX, R8, R9, XMM0-XMM3 and its stack
// arguments exactly as they came; C++ sees only the integer arguments it
// names. Every shim and hook uses the Windows x64 convention on both builds
// (hooks are declared MX_GAME_CALL).
//
// Forms, each a one-line macro in a .S file that includes this header:
//
//   mx_shim_after name, hook        stock first, then
//       u64 hook(a1, a2, a3, a4, u64 result): its answer replaces RAX
//       (XMM0 stays the stock function's).
//   mx_shim_around name, before, after
//       void before(a1, a2, a3, a4, ShimScratch*), then the stock function,
//       then void after(a1, a2, a3, a4, ShimScratch*, u64 result); the stock
//       RAX and XMM0 come back. The scratch block (zeroed) carries what
//       `before` changed to `after`, per call and per thread.
//   mx_shim_replace name, hook, reg
//       u64 hook(a1, a2, a3, a4) gives the new value of one argument register
//       (rcx, rdx, r8 or r9); then a tail jump to the stock function.
//   mx_shim_before name, hook
//       u64 hook(a1, a2, a3, a4) gives the address to tail-jump to.
//
// The tail-jump forms leave the caller's frame as it was, so they also serve
// a jump site inside another function. The calling forms copy
// MX_SHIM_STACK_SLOTS stack slots for the stock function (reading a few
// slots more than a caller passed only reads its own frame).
//
// Each shim `name` has its stock function's address in the 8-byte word
// `name_stock` (unused by mx_shim_before), stored before its site is written.

#include "host/game/supported_build.h"

#ifdef __ASSEMBLER__
// clang-format off

#ifdef __ELF__
    .section .note.GNU-stack,"",@progbits
#endif

.macro mx_shim_call fn
#ifdef __ELF__
    call \fn\()@PLT
#else
    call \fn
#endif
.endm

.macro mx_shim_stock_word name
    .data
    .p2align 3
    .globl \name\()_stock
\name\()_stock:
    .quad 0
    .text
.endm

.macro mx_shim_begin name
    .text
    .globl \name
    .p2align 4
#ifdef __ELF__
    .type \name, @function
\name:
    .cfi_startproc
#else
    .def \name; .scl 2; .type 32; .endef
    .seh_proc \name
\name:
#endif
.endm

.macro mx_shim_end name
#ifdef __ELF__
    .cfi_endproc
    .size \name, .-\name
#else
    .seh_endproc
#endif
.endm

.macro mx_shim_alloc bytes
    sub $\bytes, %rsp
#ifdef __ELF__
    .cfi_adjust_cfa_offset \bytes
#else
    .seh_stackalloc \bytes
    .seh_endprologue
#endif
.endm

.macro mx_shim_free bytes
    add $\bytes, %rsp
#ifdef __ELF__
    .cfi_adjust_cfa_offset -\bytes
#endif
.endm

// The argument registers into the caller's home space (ours to use), and back
// from it once `frame` bytes are allocated.
.macro mx_shim_home_save
    mov %rcx, 8(%rsp)
    mov %rdx, 16(%rsp)
    mov %r8, 24(%rsp)
    mov %r9, 32(%rsp)
.endm
.macro mx_shim_home_load frame
    mov \frame+8(%rsp), %rcx
    mov \frame+16(%rsp), %rdx
    mov \frame+24(%rsp), %r8
    mov \frame+32(%rsp), %r9
.endm

.macro mx_shim_xmm_save at
    movdqu %xmm0, \at(%rsp)
    movdqu %xmm1, \at+16(%rsp)
    movdqu %xmm2, \at+32(%rsp)
    movdqu %xmm3, \at+48(%rsp)
.endm
.macro mx_shim_xmm_load at
    movdqu \at(%rsp), %xmm0
    movdqu \at+16(%rsp), %xmm1
    movdqu \at+32(%rsp), %xmm2
    movdqu \at+48(%rsp), %xmm3
.endm

// The caller's stack arguments (at frame + 40 on) to where the stock function
// looks for them (32 on). Only RAX is used.
.macro mx_shim_copy_window frame
    .set mx_shim_slot, 0
    .rept MX_SHIM_STACK_SLOTS
    mov \frame+40+8*mx_shim_slot(%rsp), %rax
    mov %rax, 32+8*mx_shim_slot(%rsp)
    .set mx_shim_slot, mx_shim_slot+1
    .endr
.endm

// The window rounded up to an even count keeps every frame 16-byte aligned.
#define MX_SHIM_WINDOW_BYTES (8 * ((MX_SHIM_STACK_SLOTS + 1) / 2 * 2))

// Frame: home 32 | window | RAX 8 | XMM0 16 (| alignment).
.macro mx_shim_after name, hook
    mx_shim_stock_word \name
    mx_shim_begin \name
    .set mx_r, 32 + MX_SHIM_WINDOW_BYTES
    .set mx_x, mx_r + 8
    .set mx_f, mx_x + 16
    mx_shim_home_save
    mx_shim_alloc mx_f
    mx_shim_copy_window mx_f
    call *\name\()_stock(%rip)
    mov %rax, mx_r(%rsp)
    movdqu %xmm0, mx_x(%rsp)
    mx_shim_home_load mx_f
    mov %rax, 32(%rsp)
    mx_shim_call \hook
    movdqu mx_x(%rsp), %xmm0
    mx_shim_free mx_f
    ret
    mx_shim_end \name
.endm

// Frame: home 32 | window | scratch 64 | XMM0-3 64 | RAX 8.
.macro mx_shim_around name, before, after
    mx_shim_stock_word \name
    mx_shim_begin \name
    .set mx_s, 32 + MX_SHIM_WINDOW_BYTES
    .set mx_v, mx_s + 64
    .set mx_r, mx_v + 64
    .set mx_f, mx_r + 8
    mx_shim_home_save
    mx_shim_alloc mx_f
    mx_shim_xmm_save mx_v
    xor %eax, %eax
    .set mx_shim_slot, 0
    .rept 8
    mov %rax, mx_s+8*mx_shim_slot(%rsp)
    .set mx_shim_slot, mx_shim_slot+1
    .endr
    lea mx_s(%rsp), %rax
    mov %rax, 32(%rsp)
    mx_shim_call \before
    mx_shim_home_load mx_f
    mx_shim_xmm_load mx_v
    mx_shim_copy_window mx_f
    call *\name\()_stock(%rip)
    mov %rax, mx_r(%rsp)
    movdqu %xmm0, mx_v(%rsp)
    mx_shim_home_load mx_f
    lea mx_s(%rsp), %rax
    mov %rax, 32(%rsp)
    mov mx_r(%rsp), %rax
    mov %rax, 40(%rsp)
    mx_shim_call \after
    mov mx_r(%rsp), %rax
    movdqu mx_v(%rsp), %xmm0
    mx_shim_free mx_f
    ret
    mx_shim_end \name
.endm

// Frame: home 32 | XMM0-3 64 | alignment 8. The hook's answer is in RAX.
.macro mx_shim_tail_prologue name
    mx_shim_begin \name
    mx_shim_home_save
    mx_shim_alloc 104
    mx_shim_xmm_save 32
.endm

.macro mx_shim_replace name, hook, reg
    mx_shim_stock_word \name
    mx_shim_tail_prologue \name
    mx_shim_call \hook
    mx_shim_xmm_load 32
    mx_shim_home_load 104
    mov %rax, %\reg
    mx_shim_free 104
    jmp *\name\()_stock(%rip)
    mx_shim_end \name
.endm

.macro mx_shim_before name, hook
    mx_shim_tail_prologue \name
    mx_shim_call \hook
    mx_shim_xmm_load 32
    mx_shim_home_load 104
    mx_shim_free 104
    jmp *%rax
    mx_shim_end \name
.endm

// clang-format on
#else  // C++

#include <atomic>
#include <cstdint>

#include "host/win/win_types.h"

// The hooks' convention: the game's, on both builds.
#ifndef MX_GAME_CALL
#define MX_GAME_CALL __attribute__((ms_abi))
#endif

namespace mx {

// What a shim_around's `before` leaves for its `after`, zeroed per call.
struct ShimScratch {
    std::uint64_t words[8];
};

static_assert(supported_build::SHIM_STACK_SLOTS == MX_SHIM_STACK_SLOTS);

}  // namespace mx

// Declares a shim made in a .S file: its entry point and its stock word.
#define MX_DECLARE_SHIM(name)  \
    extern "C" void MX_GAME_CALL name(); \
    extern "C" std::atomic<std::uint64_t> name##_stock

#endif  // __ASSEMBLER__
