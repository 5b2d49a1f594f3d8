// The copy behind guarded reads of the game's memory: plain loads from the
// source, and nothing else that can fault but the stores to the caller's
// buffer. The runtime's exception handler knows this code's range: a fault
// at an instruction between mx_guarded_copy and mx_guarded_copy_fail resumes
// at mx_guarded_copy_fail, which returns false.
//
// bool mx_guarded_copy(void* destination, const void* source, size_t length)
// in the Windows x64 convention (rcx, rdx, r8; result in eax). A leaf that
// never moves rsp and touches only volatile registers (rax, rcx, rdx, r8,
// xmm0), so it needs no unwind data and a resume at the failure exit needs
// nothing restored. It loads only bytes inside [source, source + length): a
// read that ends right before an unreadable page does not touch that page.

#ifdef __ELF__
#define FUNCTION(name) .globl name; .type name, @function; name:
#define END(name) .size name, . - name
#else
#define FUNCTION(name) .globl name; .def name; .scl 2; .type 32; .endef; name:
#define END(name)
#endif

        .text
        .p2align 4
FUNCTION(mx_guarded_copy)
        cmp     $16, %r8
        jb      2f
1:      movdqu  (%rdx), %xmm0
        movdqu  %xmm0, (%rcx)
        add     $16, %rdx
        add     $16, %rcx
        sub     $16, %r8
        cmp     $16, %r8
        jae     1b
2:      cmp     $8, %r8
        jb      3f
        mov     (%rdx), %rax
        mov     %rax, (%rcx)
        add     $8, %rdx
        add     $8, %rcx
        sub     $8, %r8
3:      test    %r8, %r8
        jz      5f
4:      movzbl  (%rdx), %eax
        mov     %al, (%rcx)
        inc     %rdx
        inc     %rcx
        dec     %r8
        jnz     4b
5:      mov     $1, %eax
        ret
END(mx_guarded_copy)

FUNCTION(mx_guarded_copy_fail)
        xor     %eax, %eax
        ret
END(mx_guarded_copy_fail)

#ifdef __ELF__
        .section .note.GNU-stack, "", @progbits
#endif
