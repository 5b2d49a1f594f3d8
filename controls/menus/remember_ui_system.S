// remember_ui_system: the UI message handler the controls start writes into
// the UI system class table's slot. It saves the argument registers and
// XMM0-XMM3, lets mx_note_ui_system see the first argument, puts everything
// back and tail-jumps to the address it returned (the game's own handler), so
// that handler gets the registers and the stack exactly as they came and
// returns its result straight to the game. Windows x64 convention on both
// builds: mx_note_ui_system is declared ms_abi.

#ifdef __ELF__
#define NOTE mx_note_ui_system@PLT
#else
#define NOTE mx_note_ui_system
#endif

    .macro save reg
    push \reg
#ifdef __ELF__
    .cfi_adjust_cfa_offset 8
#else
    .seh_pushreg \reg
#endif
    .endm

    .text
    .globl remember_ui_system
    .p2align 4
#ifdef __ELF__
    .type remember_ui_system, @function
remember_ui_system:
    .cfi_startproc
#else
    .def remember_ui_system; .scl 2; .type 32; .endef
    .seh_proc remember_ui_system
remember_ui_system:
#endif
    save %rcx
    save %rdx
    save %r8
    save %r9
    // 32 bytes of home space, 64 for XMM0-XMM3, 8 to realign the stack.
    sub $104, %rsp
#ifdef __ELF__
    .cfi_adjust_cfa_offset 104
#else
    .seh_stackalloc 104
    .seh_endprologue
#endif
    movdqu %xmm0, 32(%rsp)
    movdqu %xmm1, 48(%rsp)
    movdqu %xmm2, 64(%rsp)
    movdqu %xmm3, 80(%rsp)
    call NOTE
    movdqu 32(%rsp), %xmm0
    movdqu 48(%rsp), %xmm1
    movdqu 64(%rsp), %xmm2
    movdqu 80(%rsp), %xmm3
    add $104, %rsp
    pop %r9
    pop %r8
    pop %rdx
    pop %rcx
#ifdef __ELF__
    .cfi_adjust_cfa_offset -136
#endif
    jmp *%rax
#ifdef __ELF__
    .cfi_endproc
    .size remember_ui_system, .-remember_ui_system
    .section .note.GNU-stack,"",@progbits
#else
    .seh_endproc
#endif
