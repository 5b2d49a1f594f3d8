// The heap substitutes reach the C library through the System V bridge:
// called the Windows way, they pass their arguments in the System V registers
// and give their caller back rsi, rdi and xmm6-xmm15 as they were, although
// the C function they call may change all of them.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/native/libc.h"
#include "host/native/native_host.h"
#include "host/win/win_api.h"

namespace {

// What a Windows-convention caller has in the registers its callee must keep,
// and what it finds there after the call.
struct CallRegisters {
    std::uint64_t in_rsi, in_rdi;
    std::uint8_t in_xmm[10][16];  // xmm6 to xmm15
    std::uint64_t out_rsi, out_rdi;
    std::uint8_t out_xmm[10][16];
    std::uint64_t out_rax;
};
static_assert(offsetof(CallRegisters, out_rsi) == 176 && offsetof(CallRegisters, out_rax) == 352);

}  // namespace

extern "C" {
// Calls `fn(a1, a2, a3, a4)` the Windows way with the registers of `regs`.
void mx_test_call_windows_way(CallRegisters* regs, const void* fn, std::uint64_t a1, std::uint64_t a2,
                              std::uint64_t a3, std::uint64_t a4);
// A System V "C library function" that keeps its first two arguments, wrecks
// rsi, rdi and xmm6-xmm15 (which System V lets it) and returns 0xB10C.
void mx_test_wrecking_c_function();
std::uint64_t mx_test_seen_rdi = 0;
std::uint64_t mx_test_seen_rsi = 0;
}

__asm__(R"(
    .text
    .globl mx_test_call_windows_way
mx_test_call_windows_way:
    push %rbp
    mov %rsp, %rbp
    push %rbx
    push %r12
    mov %rdi, %rbx
    mov %rsi, %r12
    xchg %rcx, %rdx
    movdqu 16(%rbx), %xmm6
    movdqu 32(%rbx), %xmm7
    movdqu 48(%rbx), %xmm8
    movdqu 64(%rbx), %xmm9
    movdqu 80(%rbx), %xmm10
    movdqu 96(%rbx), %xmm11
    movdqu 112(%rbx), %xmm12
    movdqu 128(%rbx), %xmm13
    movdqu 144(%rbx), %xmm14
    movdqu 160(%rbx), %xmm15
    mov 0(%rbx), %rsi
    mov 8(%rbx), %rdi
    sub $32, %rsp
    call *%r12
    add $32, %rsp
    mov %rsi, 176(%rbx)
    mov %rdi, 184(%rbx)
    movdqu %xmm6, 192(%rbx)
    movdqu %xmm7, 208(%rbx)
    movdqu %xmm8, 224(%rbx)
    movdqu %xmm9, 240(%rbx)
    movdqu %xmm10, 256(%rbx)
    movdqu %xmm11, 272(%rbx)
    movdqu %xmm12, 288(%rbx)
    movdqu %xmm13, 304(%rbx)
    movdqu %xmm14, 320(%rbx)
    movdqu %xmm15, 336(%rbx)
    mov %rax, 352(%rbx)
    pop %r12
    pop %rbx
    pop %rbp
    ret

    .globl mx_test_wrecking_c_function
mx_test_wrecking_c_function:
    mov %rdi, mx_test_seen_rdi(%rip)
    mov %rsi, mx_test_seen_rsi(%rip)
    xor %esi, %esi
    xor %edi, %edi
    pcmpeqd %xmm6, %xmm6
    pcmpeqd %xmm7, %xmm7
    pcmpeqd %xmm8, %xmm8
    pcmpeqd %xmm9, %xmm9
    pcmpeqd %xmm10, %xmm10
    pcmpeqd %xmm11, %xmm11
    pcmpeqd %xmm12, %xmm12
    pcmpeqd %xmm13, %xmm13
    pcmpeqd %xmm14, %xmm14
    pcmpeqd %xmm15, %xmm15
    mov $0xB10C, %eax
    ret
)");

namespace mx::native {
namespace {

struct Bridge : ::testing::Test {
    void SetUp() override {
        reset_native_host_for_test();
        auto wrecker = reinterpret_cast<std::uint64_t>(&mx_test_wrecking_c_function);
        NATIVE_HOST.malloc.store(wrecker);
        NATIVE_HOST.realloc.store(wrecker);
        NATIVE_HOST.free.store(wrecker);
        mx_test_seen_rdi = mx_test_seen_rsi = 0;
    }
    void TearDown() override { reset_native_host_for_test(); }

    // Calls the substitute named `name` the Windows way; checks that the
    // caller's registers came back whole and returns the result.
    std::uint64_t call(const char* name, std::uint64_t a1, std::uint64_t a2, std::uint64_t a3,
                       std::uint64_t a4 = 0) {
        CallRegisters regs{};
        regs.in_rsi = 0x5151515151515151;
        regs.in_rdi = 0xD1D1D1D1D1D1D1D1;
        for (int r = 0; r < 10; ++r)
            for (int b = 0; b < 16; ++b) regs.in_xmm[r][b] = static_cast<std::uint8_t>(0x10 * (r + 6) + b);
        auto fn = reinterpret_cast<const void*>(find_native_win_fn("kernel32.dll", name));
        EXPECT_NE(fn, nullptr) << name;
        mx_test_call_windows_way(&regs, fn, a1, a2, a3, a4);
        EXPECT_EQ(regs.out_rsi, regs.in_rsi) << name;
        EXPECT_EQ(regs.out_rdi, regs.in_rdi) << name;
        for (int r = 0; r < 10; ++r)
            EXPECT_EQ(std::memcmp(regs.out_xmm[r], regs.in_xmm[r], 16), 0) << name << ": xmm" << r + 6;
        return regs.out_rax;
    }
};

TEST_F(Bridge, heap_alloc_passes_the_size_and_keeps_the_callers_registers) {
    EXPECT_EQ(call("HeapAlloc", 1, 8, 0x1234), 0xB10Cu);
    EXPECT_EQ(mx_test_seen_rdi, 0x1234u);
}

TEST_F(Bridge, heap_realloc_passes_block_and_size_and_never_a_size_of_zero) {
    EXPECT_EQ(call("HeapReAlloc", 1, 0, 0xB0B0, 0x40), 0xB10Cu);
    EXPECT_EQ(mx_test_seen_rdi, 0xB0B0u);
    EXPECT_EQ(mx_test_seen_rsi, 0x40u);
    // realloc(p, 0) would free the block and return null; the caller of
    // HeapReAlloc keeps its block on null and would use it freed.
    EXPECT_EQ(call("HeapReAlloc", 1, 0, 0xB0B0, 0), 0xB10Cu);
    EXPECT_EQ(mx_test_seen_rsi, 1u);
}

TEST_F(Bridge, heap_free_passes_the_block_and_succeeds) {
    EXPECT_EQ(call("HeapFree", 1, 0, 0xF4EE) & 0xFFFFFFFF, 1u);
    EXPECT_EQ(mx_test_seen_rdi, 0xF4EEu);
}

TEST_F(Bridge, without_the_c_library_the_heap_fails_and_calls_nothing) {
    reset_native_host_for_test();
    EXPECT_EQ(call("HeapAlloc", 1, 0, 16), 0u);
    EXPECT_EQ(call("HeapReAlloc", 1, 0, 0xB0B0, 16), 0u);
    EXPECT_EQ(call("HeapFree", 1, 0, 0xB0B0) & 0xFFFFFFFF, 0u);
    EXPECT_EQ(mx_test_seen_rdi, 0u);
    EXPECT_EQ(host_dlopen("libc.so.6", 1), nullptr);
    EXPECT_EQ(host_dlsym(nullptr, "malloc"), nullptr);
}

TEST(NativeHeap, the_real_allocator_through_the_substitutes) {
    reset_native_host_for_test();
    ASSERT_EQ(find_host_libc(), LibcSearch::found);
    auto alloc = reinterpret_cast<win::HeapAllocFn>(find_native_win_fn("kernel32.dll", "HeapAlloc"));
    auto realloc = reinterpret_cast<win::HeapReAllocFn>(find_native_win_fn("kernel32.dll", "HeapReAlloc"));
    auto free = reinterpret_cast<win::HeapFreeFn>(find_native_win_fn("kernel32.dll", "HeapFree"));
    auto* p = static_cast<char*>(alloc(reinterpret_cast<win::Handle>(1), 0, 16));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "fifteen bytes..", 16);
    p = static_cast<char*>(realloc(reinterpret_cast<win::Handle>(1), 0, p, 100000));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "fifteen bytes..");
    p = static_cast<char*>(realloc(reinterpret_cast<win::Handle>(1), 0, p, 0));
    ASSERT_NE(p, nullptr) << "a shrink to nothing keeps a block";
    EXPECT_EQ(*p, 'f');
    EXPECT_EQ(free(reinterpret_cast<win::Handle>(1), 0, p), 1);

    void* libc = host_dlopen("libc.so.6", 1 | 4);  // RTLD_LAZY | RTLD_NOLOAD
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uint64_t>(host_dlsym(libc, "free")), NATIVE_HOST.free.load());
    reset_native_host_for_test();
}

}  // namespace
}  // namespace mx::native
