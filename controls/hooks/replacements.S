# The replacements' entry points. The words of mx_replacement_targets hold
# each replacement's stock function. The input update calls the game's own
# first, then the frame driver's rule, and returns the game's result. The
# action-value, pressed-bit, camera, map, equip and catch replacements are
# C++ (redirect_entries.h, value_redirects.h); the entries here only hand them
# what the game's callers keep in registers no convention passes. The pad
# reads' entries are in pad_redirects.S.

    .data
    .p2align 3
    .globl mx_replacement_targets
mx_replacement_targets:
    .fill 19, 8, 0

    .text

# The action-value read's sites keep the action key in RDI (RSI at the five
# second-kind sites), which no convention passes: each entry copies it into
# R9, the read's fourth argument, and goes on to its C++ redirect
# (value_redirects.cpp). Eight bytes each.
.macro key_entry name, reg, redirect
    .globl \name
    .p2align 4
\name:
    mov %\reg, %r9
    jmp \redirect
.endm

    key_entry mx_intercept_action_value_stub, rdi, mx_intercept_action_value
    key_entry mx_intercept_action_value_b_stub, rsi, mx_intercept_action_value_b
    key_entry mx_intercept_action_value_c_stub, rdi, mx_intercept_action_value_c

# The game's input update with its (at most four) register arguments as they
# came, then the frame driver's input-update rule (Windows x64 convention on
# every platform: shadow space, 16-byte alignment at the call).
    .globl mx_intercept_input_update
    .p2align 4
mx_intercept_input_update:
    sub $0x28, %rsp
    call *mx_replacement_targets+8*9(%rip)
    mov %rax, 0x20(%rsp)
    call mx_after_input_update
    mov 0x20(%rsp), %rax
    add $0x28, %rsp
    ret

# The mapping lookup's twelve sites: the return address goes in as the fourth
# argument and the caller's R12 (its pointer to the mapping's slot) as the
# fifth, on this call's own stack, so threads entering at once never see each
# other's mapping. The lookup takes three arguments; R9 is free.
    .globl mx_catch_hidden_mapping_stub
    .p2align 4
mx_catch_hidden_mapping_stub:
    mov (%rsp), %r9
    sub $0x38, %rsp
    mov %r12, 0x20(%rsp)
    call mx_catch_hidden_mapping
    add $0x38, %rsp
    ret

# The map camera update with the caller's register arguments, then the
# steering with its result and the caller's RSI (the map UI object, which the
# update keeps: RSI is callee-saved), returning what the steering returns.
    .globl mx_steer_world_map_stub
    .p2align 4
mx_steer_world_map_stub:
    sub $0x28, %rsp
    call *mx_replacement_targets+8*11(%rip)
    mov %rax, %rcx
    mov %rsi, %rdx
    call mx_steer_world_map
    add $0x28, %rsp
    ret

#ifdef __ELF__
    .section .note.GNU-stack, "", @progbits
#endif
