/*
 * Checks reads of the process's own memory, which must fail instead of faulting, and the
 * substitutes for Windows memory functions built for a Linux process. The tests lay out pages with
 * chosen rights through Pages, where -1 leaves a hole, and then compare what the substitutes
 * report in Windows terms. Changes made by VirtualProtect are mostly confirmed by a following
 * VirtualQuery. The pipe-only switch and GAME_IMAGE are shared by the whole process, so a test
 * that sets one puts it back at its end.
 */
#include <sys/mman.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <thread>
#include <vector>

#include "host/game/game_image.h"
#include "host/native/maps.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/native/tests/native_fixtures.h"
#include "host/win/win_api.h"

namespace mx::native {
namespace {

using testing::Pages;

// The substitutes as the runtime reaches them: by name, through Windows
// convention function pointers.
win::VirtualQueryFn virtual_query() {
    // The cast has to name the Windows convention: a call through an ordinary Linux function type
    // would put the arguments in other registers than the substitute reads.
    return reinterpret_cast<win::VirtualQueryFn>(find_native_win_fn("kernel32.dll", "VirtualQuery"));
}
win::VirtualProtectFn virtual_protect() {
    return reinterpret_cast<win::VirtualProtectFn>(find_native_win_fn("kernel32.dll", "VirtualProtect"));
}
using ReadProcessMemoryFn = win::Bool(MX_WINAPI*)(win::Handle, const void*, void*, std::size_t, std::size_t*);
ReadProcessMemoryFn read_process_memory() {
    return reinterpret_cast<ReadProcessMemoryFn>(find_native_win_fn("kernel32.dll", "ReadProcessMemory"));
}

// Filling the record with 0xAB first makes a field that the substitute leaves unwritten show up as
// garbage and not as a lucky zero. The return value is the number of bytes written, 48 for the
// 64-bit record.
MemoryBasicInformation query(std::uintptr_t address) {
    MemoryBasicInformation info;
    std::memset(&info, 0xAB, sizeof info);
    EXPECT_EQ(virtual_query()(reinterpret_cast<const void*>(address), &info, sizeof info), 48u);
    return info;
}

// Both ways of reading: the kernel's direct copy, and the pipe alone.
struct SelfRead : ::testing::TestWithParam<bool> {
    // The parameter chooses the way of reading: true allows the pipe alone. TearDown switches
    // back, so tests outside this suite start with the direct copy allowed.
    void SetUp() override { set_self_read_pipe_only_for_test(GetParam()); }
    void TearDown() override { set_self_read_pipe_only_for_test(false); }
};

TEST_P(SelfRead, copies_readable_memory_of_any_length) {
    // 12,411 bytes, which is three pages and a part, so the longest read can't be served by whole
    // pages.
    std::vector<std::uint8_t> source(3 * 4096 + 123);
    // i * 7 alone repeats every 256 bytes and would look the same on each page. The i / 251 term
    // shifts the pattern, so a page copied twice or out of place is noticed.
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    // Length 0 must succeed, 4096 is exactly one page, and 4097 goes one byte beyond.
    for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4096}, std::size_t{4097}, source.size()}) {
        // The extra byte keeps its 0xEE unless a read writes too far.
        std::vector<std::uint8_t> out(length + 1, 0xEE);
        EXPECT_TRUE(read_own_memory(reinterpret_cast<std::uintptr_t>(source.data()), out.data(), length)) << length;
        EXPECT_EQ(std::memcmp(out.data(), source.data(), length), 0) << length;
        EXPECT_EQ(out[length], 0xEE) << "nothing written past the length";
    }
}

TEST_P(SelfRead, unreadable_and_unmapped_sources_fail_instead_of_faulting) {
    // Page 0 can be read, page 1 is mapped without rights, and page 2 is a hole.
    Pages pages({PROT_READ, PROT_NONE, -1});
    char out[8192];
    EXPECT_FALSE(read_own_memory(pages.page(1), out, 16)) << "PROT_NONE page";
    EXPECT_FALSE(read_own_memory(pages.page(2) + 100, out, 16)) << "unmapped page";
    // The first 8 of the 16 bytes are readable, so a partial copy has to count as failure.
    EXPECT_FALSE(read_own_memory(pages.page(1) - 8, out, 16)) << "a read running into PROT_NONE";
    // The range has page size but starts mid-page: 2048 bytes lie on page 0 and 2048 on page 1.
    EXPECT_FALSE(read_own_memory(pages.page(0) + 2048, out, 4096)) << "one chunk running into PROT_NONE";
    // The control: the same page read up to its exact end succeeds.
    EXPECT_TRUE(read_own_memory(pages.page(0), out, 4096));
}

TEST_P(SelfRead, a_failed_read_leaves_nothing_behind_for_the_next) {
    // A read-only destination makes the copy out fail after the copy in has
    // succeeded (through the pipe: the bytes sit in the pipe).
    std::array<char, 4096> first{};
    first.fill('1');
    Pages read_only({PROT_READ});
    EXPECT_FALSE(read_own_memory(reinterpret_cast<std::uintptr_t>(first.data()), read_only.page_ptr(0), 64));

    std::array<char, 64> second{};
    second.fill('2');
    std::array<char, 64> out{};
    // If the 64 bytes of the failed read were still in the pipe, this read would return '1's in
    // place of '2's.
    EXPECT_TRUE(read_own_memory(reinterpret_cast<std::uintptr_t>(second.data()), out.data(), out.size()));
    EXPECT_EQ(out, second);
}

TEST_P(SelfRead, threads_reading_at_once_each_get_their_own_bytes) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &wrong] {
            // Each thread reads its own letter, so bytes that went to the wrong reader change the
            // comparison. 6000 bytes take more than one page.
            std::vector<char> source(6000, static_cast<char>('a' + t));
            std::vector<char> out(source.size());
            for (int i = 0; i < 200; ++i) {
                // A failed read and a wrong result count alike. The counter is atomic because the
                // four threads share it, and it is checked after the joins.
                if (!read_own_memory(reinterpret_cast<std::uintptr_t>(source.data()), out.data(), out.size()) ||
                    out != source)
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

// Runs each SelfRead test twice and names the runs by the way of reading, so a failure tells which
// one broke.
INSTANTIATE_TEST_SUITE_P(NativeMemory, SelfRead, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "pipe" : "direct"; });

TEST(NativeMemory, read_process_memory_reports_the_bytes_read) {
    const char source[] = "game bytes";
    char out[sizeof source] = {};
    // 99 is neither a right count nor 0, so it shows whether the count was written, on failure as
    // well as on success.
    std::size_t read = 99;
    // The process handle is null in these calls, and the read still succeeds on the process's own
    // memory.
    EXPECT_EQ(read_process_memory()(nullptr, source, out, sizeof source, &read), 1);
    EXPECT_EQ(read, sizeof source);
    EXPECT_STREQ(out, source);

    Pages none({PROT_NONE});
    read = 99;
    EXPECT_EQ(read_process_memory()(nullptr, none.page_ptr(0), out, 8, &read), 0);
    EXPECT_EQ(read, 0u);
    read = 99;
    EXPECT_EQ(read_process_memory()(nullptr, source, nullptr, 8, &read), 0) << "null buffer";
    EXPECT_EQ(read, 0u);
    EXPECT_EQ(read_process_memory()(nullptr, source, out, sizeof source, nullptr), 1) << "no count wanted";
}

TEST(NativeMemory, virtual_query_reports_mappings_and_the_hole_between_them) {
    // No two neighbouring pages have the same rights. The kernel joins adjacent mappings that
    // match, and then region_size would no longer be one page.
    Pages pages({PROT_NONE, PROT_READ, -1, PROT_READ | PROT_EXEC, PROT_READ | PROT_WRITE, PROT_NONE});

    MemoryBasicInformation info = query(pages.page(1) + 123);
    // The address 123 bytes into the page is brought down to the page start.
    EXPECT_EQ(info.base_address, pages.page(1));
    EXPECT_EQ(info.allocation_base, pages.page(1));
    EXPECT_EQ(info.allocation_protect, 0u);
    EXPECT_EQ(info.region_size, 4096u);
    EXPECT_EQ(info.state, MEM_COMMIT);
    EXPECT_EQ(info.type, MEM_PRIVATE);
    EXPECT_EQ(info.protect, PAGE_READONLY);

    info = query(pages.page(2) + 5);
    EXPECT_EQ(info.base_address, pages.page(2));
    // A hole has no allocation, hence base 0 here, while base_address is still the queried page.
    // The region ends where page 3 begins, so its size is one page.
    EXPECT_EQ(info.allocation_base, 0u);
    EXPECT_EQ(info.region_size, 4096u) << "free up to the next mapping's start";
    EXPECT_EQ(info.state, MEM_FREE);
    EXPECT_EQ(info.protect, PAGE_NOACCESS);
    EXPECT_EQ(info.type, 0u);

    // A page without rights is still committed memory, unlike the hole, although both report
    // PAGE_NOACCESS.
    struct Case {
        std::size_t page;
        win::Dword protect;
    } cases[] = {{0, PAGE_NOACCESS}, {3, PAGE_EXECUTE_READ}, {4, PAGE_READWRITE}, {5, PAGE_NOACCESS}};
    for (const Case& c : cases) {
        info = query(pages.page(c.page));
        EXPECT_EQ(info.state, MEM_COMMIT) << c.page;
        EXPECT_EQ(info.protect, c.protect) << c.page;
    }
}

TEST(NativeMemory, virtual_query_of_the_top_of_user_space_ends_there) {
    // The kernel lists its vsyscall page far above user space; the free
    // region above the last mapping still ends at the end of user space.
    std::uint64_t top = 0;
    scan_maps(
        [](const MapsLine& line, void* context) {
            // The map is in ascending order, so the last end that passes the test is the highest
            // in user space. The visitor returns false to see the lines to the end.
            if (line.end <= USER_SPACE_END) *static_cast<std::uint64_t*>(context) = line.end;
            return false;
        },
        &top);
    ASSERT_NE(top, 0u);
    // With no free space above the last mapping there is no region to ask about.
    if (top == USER_SPACE_END) GTEST_SKIP() << "user space is mapped to its end";
    MemoryBasicInformation info = query(top);
    EXPECT_EQ(info.state, MEM_FREE);
    // Measured up to the next line of the map, the region would reach as far as the vsyscall page.
    EXPECT_EQ(info.base_address + info.region_size, USER_SPACE_END);
}

TEST(NativeMemory, virtual_query_refuses_what_it_cannot_answer) {
    MemoryBasicInformation info;
    int local = 0;
    // One byte less than the 48 the record needs.
    EXPECT_EQ(virtual_query()(&local, &info, 47), 0u) << "record too small";
    EXPECT_EQ(virtual_query()(&local, nullptr, 48), 0u) << "no record";
    // USER_SPACE_END is exclusive: the address itself is already refused.
    EXPECT_EQ(virtual_query()(reinterpret_cast<const void*>(USER_SPACE_END), &info, 48), 0u) << "above user space";
    // The result is the size of the record, not the length passed in.
    EXPECT_EQ(virtual_query()(&local, &info, 100), 48u) << "a larger record is fine";
}

TEST(NativeMemory, virtual_protect_changes_the_rights_and_reports_the_old_ones) {
    Pages pages({PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE});
    win::Dword old = 0;
    // A size of 1 is widened to the page that holds the byte; the neighbouring page must keep its
    // rights.
    ASSERT_EQ(virtual_protect()(pages.page_ptr(0), 1, PAGE_READONLY, &old), 1);
    EXPECT_EQ(old, PAGE_READWRITE);
    EXPECT_EQ(query(pages.page(0)).protect, PAGE_READONLY);
    EXPECT_EQ(query(pages.page(1)).protect, PAGE_READWRITE) << "one byte changes one page";

    // A range crossing a page end covers both pages.
    ASSERT_EQ(virtual_protect()(reinterpret_cast<void*>(pages.page(0) + 4000), 200, PAGE_EXECUTE_READ, &old), 1);
    // The range ends at 4000 + 200 = 4200, 104 bytes into the second page. The reported old
    // protection is that of the first page, although the second was still read-write.
    EXPECT_EQ(old, PAGE_READONLY);
    EXPECT_EQ(query(pages.page(0)).protect, PAGE_EXECUTE_READ);
    EXPECT_EQ(query(pages.page(1)).protect, PAGE_EXECUTE_READ);

    struct Case {
        win::Dword to;
        win::Dword reported;  // what the next change reports as old
    } cases[] = {
        {PAGE_NOACCESS, PAGE_NOACCESS},
        {PAGE_EXECUTE, PAGE_EXECUTE},
        {PAGE_WRITECOPY, PAGE_READWRITE},
        {PAGE_EXECUTE_WRITECOPY, PAGE_EXECUTE_READWRITE},
        {PAGE_EXECUTE_READWRITE, PAGE_EXECUTE_READWRITE},
        {PAGE_READWRITE, PAGE_READWRITE},
    };
    for (const Case& c : cases) {
        // The first call sets the protection and the second reads it back as the old one. The two
        // copy-on-write constants come back as plain read-write, with or without execute, because
        // the mapping keeps no trace of them.
        ASSERT_EQ(virtual_protect()(pages.page_ptr(1), 4096, c.to, &old), 1) << c.to;
        ASSERT_EQ(virtual_protect()(pages.page_ptr(1), 4096, c.to, &old), 1) << c.to;
        EXPECT_EQ(old, c.reported) << c.to;
    }
}

TEST(NativeMemory, virtual_protect_refuses_combined_constants_and_empty_requests) {
    Pages pages({PROT_READ | PROT_WRITE});
    // A refused call must leave this value alone, so 77 has to survive the rows as well as the two
    // failures after them.
    win::Dword old = 77;
    struct Case {
        const char* what;
        std::size_t size;
        win::Dword protection;
        win::Dword* out;
    } cases[] = {
        {"PAGE_EXECUTE_READ | PAGE_GUARD", 4096, PAGE_EXECUTE_READ | PAGE_GUARD, &old},
        {"two constants", 4096, PAGE_READONLY | PAGE_READWRITE, &old},
        {"no constant", 4096, 0, &old},
        {"PAGE_GUARD alone", 4096, PAGE_GUARD, &old},
        {"size 0", 0, PAGE_READONLY, &old},
        {"no old protection out", 4096, PAGE_READONLY, nullptr},
    };
    for (const Case& c : cases) EXPECT_EQ(virtual_protect()(pages.page_ptr(0), c.size, c.protection, c.out), 0) << c.what;
    EXPECT_EQ(old, 77u);
    EXPECT_EQ(query(pages.page(0)).protect, PAGE_READWRITE) << "nothing changed";

    // The constant and size are acceptable here, so the request gets as far as the system call,
    // whose failure must be passed on.
    Pages hole({-1});
    EXPECT_EQ(virtual_protect()(hole.page_ptr(0), 4096, PAGE_READONLY, &old), 0) << "mprotect fails on a hole";
    EXPECT_EQ(old, 77u);
    // The start is 11 below 2^64, so adding 100 would wrap the end round to 89, below the start.
    EXPECT_EQ(virtual_protect()(reinterpret_cast<void*>(~std::uintptr_t{0} - 10), 100, PAGE_READONLY, &old), 0)
        << "a range that wraps";
}

// A small game image, all mapped read-write: headers on the first page, then
// sections declared read-execute, read-only (half a page), and one more that
// lies past SizeOfImage.
TEST(NativeMemory, virtual_protect_inside_the_game_image_reports_the_sections_rights) {
    // With all four pages mapped read-write, an answer other than PAGE_READWRITE can only have
    // come from the section headers.
    Pages image({PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE, PROT_READ | PROT_WRITE});
    auto* bytes = static_cast<std::uint8_t*>(image.page_ptr(0));
    auto put32 = [&](std::uint32_t at, std::uint32_t v) { std::memcpy(bytes + at, &v, 4); };
    auto put16 = [&](std::uint32_t at, std::uint16_t v) { std::memcpy(bytes + at, &v, 2); };
    // Offset 0x3C of a PE image holds the offset of its PE header, which is placed at 0x80 here.
    put32(0x3C, 0x80);
    put16(0x80 + 6, 3);        // NumberOfSections
    put16(0x80 + 20, 0xF0);    // SizeOfOptionalHeader
    put32(0x80 + 0x50, 0x3000);  // SizeOfImage
    // The flags are those of PE sections: 0x60000020 is code with read and execute, 0x40000040
    // initialized data with read.
    struct Section {
        std::uint32_t size, rva, flags;
    } sections[] = {{0x1000, 0x1000, 0x60000020}, {0x800, 0x2000, 0x40000040}, {0x1000, 0x3000, 0x40000040}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        // Section headers follow the 4-byte signature, the 20-byte file header and the optional
        // header, 40 bytes apart: the first is at 0x80 + 24 + 0xF0 = 0x188, the second at 0x1B0.
        // Size, address and flags lie at 8, 12 and 36 within a header.
        std::uint32_t header = 0x80 + 24 + 0xF0 + 40 * i;
        put32(header + 8, sections[i].size);
        put32(header + 12, sections[i].rva);
        put32(header + 36, sections[i].flags);
    }
    // Published after the headers are filled in, since the lookups read them through this address.
    GAME_IMAGE.store(image.page(0));

    // The second section covers 0x2000 to 0x27FF, so 0x2900 is on its page but outside it. The
    // third starts at 0x3000, which equals SizeOfImage, so its read-only flag must not count.
    struct Case {
        const char* what;
        std::uint32_t rva;
        win::Dword old;
    } cases[] = {
        {"read-execute section", 0x1010, PAGE_EXECUTE_READ},
        {"read-only section", 0x2010, PAGE_READONLY},
        {"past that section's VirtualSize: the mapping", 0x2900, PAGE_READWRITE},
        {"headers, in no section: the mapping", 0x10, PAGE_READWRITE},
        {"past SizeOfImage: the mapping", 0x3010, PAGE_READWRITE},
    };
    for (const Case& c : cases) {
        void* at = bytes + c.rva;
        win::Dword old = 0;
        // Asking for PAGE_READWRITE leaves the pages as they were mapped, so one row does not
        // disturb the next.
        ASSERT_EQ(virtual_protect()(at, 1, PAGE_READWRITE, &old), 1) << c.what;
        EXPECT_EQ(old, c.old) << c.what;
    }
    // Cleared while the pages still exist. The same address that gave PAGE_EXECUTE_READ now gives
    // the rights of its mapping.
    GAME_IMAGE.store(0);
    win::Dword old = 0;
    ASSERT_EQ(virtual_protect()(bytes + 0x1010, 1, PAGE_READWRITE, &old), 1);
    EXPECT_EQ(old, PAGE_READWRITE) << "no game image: the mapping";
}

TEST(NativeMemory, the_do_nothing_substitute_gives_the_heap_handle_and_flushes) {
    auto get_heap = reinterpret_cast<win::GetProcessHeapFn>(find_native_win_fn("kernel32.dll", "GetProcessHeap"));
    auto flush =
        reinterpret_cast<win::FlushInstructionCacheFn>(find_native_win_fn("kernel32.dll", "FlushInstructionCache"));
    ASSERT_NE(get_heap, nullptr);
    ASSERT_NE(flush, nullptr);
    // The value 1 serves twice: as a heap handle that is not null, and below as the success result
    // of the flush.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(get_heap()), 1u);
    EXPECT_EQ(flush(reinterpret_cast<win::Handle>(-1), &get_heap, 16), 1);
}

TEST(NativeMemory, blocks_read_together_each_answer_as_alone) {
    // 130 blocks, more than one system call takes: three unreadable ones
    // among readable ones, the first and the last of them included.
    Pages pages({PROT_READ | PROT_WRITE, PROT_NONE, -1});
    auto* words = reinterpret_cast<std::uint64_t*>(pages.page_ptr(0));
    // 512 words of 8 bytes fill page 0, and each holds its own index, so a block that received its
    // neighbour's bytes is noticed.
    for (std::size_t i = 0; i < 512; ++i) words[i] = 0x1000 + i;
    const std::vector<std::size_t> unreadable = {0, 3, 70, 129};
    for (bool pipe_only : {false, true}) {
        set_self_read_pipe_only_for_test(pipe_only);
        std::vector<std::uint64_t> out(130, 0xEE);
        std::vector<ReadBlock> blocks;
        for (std::size_t i = 0; i < out.size(); ++i) {
            // Block i reads word i of page 0 unless one of the next lines moves it. Block 129
            // starts 4 bytes before page 1, so half of it is readable, and it must fail all the
            // same.
            std::uint64_t address = pages.page(0) + 8 * i;
            if (i == 0 || i == 70) address = pages.page(2) + 8 * i;  // unmapped
            if (i == 3) address = pages.page(1) + 8;                  // no access
            if (i == 129) address = pages.page(1) - 4;                // runs into no access
            // The ok flag starts false, so a block that was skipped can't pass for a successful
            // one.
            blocks.push_back({address, &out[i], 8, false});
        }
        // A bad block must not take the later ones with it: 1, 4 and 71 follow directly on bad
        // blocks and still have to be read.
        read_own_blocks(blocks.data(), blocks.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const bool bad = std::find(unreadable.begin(), unreadable.end(), i) != unreadable.end();
            EXPECT_EQ(blocks[i].ok, !bad) << i << (pipe_only ? " through the pipe" : "");
            // What a failed block leaves in its destination is not laid down, so the value is
            // compared for the good ones alone.
            if (!bad) {
                EXPECT_EQ(out[i], 0x1000 + i) << i;
            }
        }
    }
    // This test is outside the SelfRead fixture, so it has to switch the direct copy back on by
    // itself.
    set_self_read_pipe_only_for_test(false);
}

}  // namespace
}  // namespace mx::native
