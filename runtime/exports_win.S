// The loader's five functions, forwarded: each export is one indirect jump
// through the import of the same-named function of the game's own loader. No
// prologue, nothing touched: registers, stack and result belong to the caller
// and to the original loader. The marlinox_ffx_* names are second labels at
// the same entries.

    .text

    .macro forward export, alias
    .globl \export
    .globl \alias
    .p2align 4
\export:
\alias:
    jmp *__imp_\export(%rip)
    .endm

    forward ffxConfigure, marlinox_ffx_configure
    forward ffxCreateContext, marlinox_ffx_create_context
    forward ffxDestroyContext, marlinox_ffx_destroy_context
    forward ffxDispatch, marlinox_ffx_dispatch
    forward ffxQuery, marlinox_ffx_query
