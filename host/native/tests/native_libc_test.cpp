/*
 * Checks symbol lookup in an ELF image that is already mapped, and the search that finds the
 * host's libc in the process memory map. The NativeElf tests build images with FakeElf and ask
 * find_elf_symbol for names; the NativeLibc tests run find_host_libc on the real map or on one
 * supplied by MapsFixture. A search leaves its addresses in the process-wide NATIVE_HOST, where
 * the tests read them. The NativeLibc fixture therefore resets that record around its tests.
 */
#include <dlfcn.h>

#include <gtest/gtest.h>

#include "host/native/libc.h"
#include "host/native/native_host.h"
#include "host/native/tests/native_fixtures.h"

namespace mx::native {
namespace {

using testing::FakeElf;
using testing::hex;
using testing::MapsFixture;
using Values = FakeElf::TableValues;

// Resetting on both sides keeps addresses from an earlier test out of this one, and keeps
// addresses inside a FakeElf that has gone out of scope out of the next.
struct NativeLibc : ::testing::Test {
    void SetUp() override { reset_native_host_for_test(); }
    void TearDown() override { reset_native_host_for_test(); }
};

TEST_F(NativeLibc, the_real_libc_gives_the_dynamic_loaders_addresses) {
    // The library's own handle: RTLD_DEFAULT would find a sanitizer's
    // interposed malloc first.
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only to a library that is already loaded, and the dlsym calls
    // below need that handle, so a null ends the test here.
    ASSERT_NE(libc, nullptr);
    EXPECT_EQ(find_host_libc(), LibcSearch::found);
    struct Case {
        const char* name;
        std::uint64_t found;
    } cases[] = {
        {"malloc", NATIVE_HOST.malloc.load()}, {"realloc", NATIVE_HOST.realloc.load()},
        {"free", NATIVE_HOST.free.load()},     {"dlopen", NATIVE_HOST.dlopen.load()},
        {"dlsym", NATIVE_HOST.dlsym.load()},
    };
    for (const Case& c : cases) {
        // Tested apart from the comparison, because two failed lookups would agree at 0.
        EXPECT_NE(c.found, 0u) << c.name;
        EXPECT_EQ(c.found, reinterpret_cast<std::uint64_t>(::dlsym(libc, c.name))) << c.name;
    }
    ::dlclose(libc);
}

TEST(NativeElf, gnu_hash_of_known_names) {
    EXPECT_EQ(gnu_hash(""), 5381u);
    // The hash starts at 5381 and takes h * 33 + c for each character, so "a" gives 177573 + 97 =
    // 177670 and the empty name leaves the start value.
    EXPECT_EQ(gnu_hash("a"), 5381u * 33 + 'a');
    EXPECT_EQ(gnu_hash("printf"), 0x156b2bb8u);
    EXPECT_EQ(gnu_hash("exit"), 0x7c967e3fu);
}

TEST(NativeElf, table_values_as_offsets_and_as_addresses_both_resolve) {
    for (Values values : {Values::offsets, Values::addresses}) {
        FakeElf elf({{"malloc", 0x1100}, {"free", 0x1200}, {"dlsym", 0x1300}, {"realloc", 0x1400}}, values);
        // Both kinds of table must end in base plus symbol value. A lookup that added the base to
        // an entry already holding an address would fail in the second round.
        const char* kind = values == Values::offsets ? "offsets" : "addresses";
        EXPECT_EQ(find_elf_symbol(elf.base(), "malloc"), elf.base() + 0x1100) << kind;
        EXPECT_EQ(find_elf_symbol(elf.base(), "free"), elf.base() + 0x1200) << kind;
        EXPECT_EQ(find_elf_symbol(elf.base(), "dlsym"), elf.base() + 0x1300) << kind;
        EXPECT_EQ(find_elf_symbol(elf.base(), "realloc"), elf.base() + 0x1400) << kind;
        EXPECT_EQ(find_elf_symbol(elf.base(), "dlopen"), 0u) << kind;
        EXPECT_EQ(find_elf_symbol(elf.base(), "mallo"), 0u) << kind;   // a prefix is no match
        EXPECT_EQ(find_elf_symbol(elf.base(), "mallocx"), 0u) << kind;  // nor a longer name
    }
}

TEST(NativeElf, undefined_references_are_refused_and_the_chain_goes_on) {
    // One bucket: every symbol in one chain, an undefined `dlsym` in front of
    // the defined one, and an undefined `malloc` alone.
    FakeElf elf({{"malloc", 0, 0}, {"dlsym", 0, 0}, {"dlsym", 0x1500}}, Values::offsets, 1);
    // Accepting the undefined entry would return the image's base plus 0, which is not 0 and would
    // pass for a function.
    EXPECT_EQ(find_elf_symbol(elf.base(), "malloc"), 0u);
    EXPECT_EQ(find_elf_symbol(elf.base(), "dlsym"), elf.base() + 0x1500);
}

TEST(NativeElf, malformed_images_find_nothing) {
    // Each row overwrites one field of a working image. Program headers are 56 bytes and start at
    // 0x40, so 0x40 + 56 is the type of the second one. Dynamic entries are 16 bytes, tag then
    // value, so DYNAMIC + 16 is the second tag and DYNAMIC + 40 the third value.
    struct Case {
        const char* what;
        std::size_t offset;
        std::uint64_t value;
        int width;
    } cases[] = {
        {"no ELF magic", 0, 0x464C4500, 4},
        {"no PT_DYNAMIC", 0x40 + 56, 1, 4},
        {"no GNU hash table", FakeElf::DYNAMIC + 16, 0x7FFFFFFF, 8},
        {"no buckets", FakeElf::HASH, 0, 4},
        {"dynamic section off in unmapped memory", 0x40 + 56 + 0x10, 0x900000000000, 8},
        {"string table off in unmapped memory", FakeElf::DYNAMIC + 40, 0x900000000000, 8},
    };
    for (const Case& c : cases) {
        // A new image for each row keeps the damage from adding up, and the lookup before the
        // damage proves that the later 0 comes from the changed field.
        FakeElf elf({{"malloc", 0x1100}}, Values::offsets);
        ASSERT_NE(find_elf_symbol(elf.base(), "malloc"), 0u);
        if (c.width == 4) elf.put<std::uint32_t>(c.offset, static_cast<std::uint32_t>(c.value));
        else elf.put<std::uint64_t>(c.offset, c.value);
        EXPECT_EQ(find_elf_symbol(elf.base(), "malloc"), 0u) << c.what;
    }
    EXPECT_EQ(find_elf_symbol(0x900000000000, "malloc"), 0u) << "nothing mapped at the base";
}

TEST_F(NativeLibc, the_first_offset_zero_mapping_of_libc_so_6_is_the_library) {
    // The decoy's values differ from the library's, so an address taken from the wrong image shows
    // in the comparison.
    FakeElf decoy({{"malloc", 0xD1}, {"realloc", 0xD2}, {"free", 0xD3}}, Values::offsets);
    FakeElf libc({{"malloc", 0x11}, {"realloc", 0x12}, {"free", 0x13}, {"dlopen", 0x14}}, Values::addresses);
    auto line = [](std::uintptr_t base, const char* rest) {
        return hex(base) + "-" + hex(base + FakeElf::SIZE) + " " + rest + "\n";
    };
    // The first line has the right name but offset 0x1000, and the next two have names that merely
    // contain libc.so.6. The last would qualify too, but stands after the real one, so the order
    // of the lines decides.
    MapsFixture maps(line(decoy.base(), "r-xp 00001000 fe:00 42   /opt/x/libc.so.6") +  // a later part of it
                     line(decoy.base(), "r--p 00000000 fe:00 43   /opt/x/mylibc.so.6") +
                     line(decoy.base(), "r--p 00000000 fe:00 44   /opt/x/libc.so.6.old") +
                     line(libc.base(), "r--p 00000000 fe:00 42   /opt/x/libc.so.6") +
                     line(decoy.base(), "r--p 00000000 fe:00 45   /opt/y/libc.so.6"));
    EXPECT_EQ(find_host_libc(), LibcSearch::found);
    EXPECT_EQ(NATIVE_HOST.malloc.load(), libc.base() + 0x11);
    EXPECT_EQ(NATIVE_HOST.realloc.load(), libc.base() + 0x12);
    EXPECT_EQ(NATIVE_HOST.free.load(), libc.base() + 0x13);
    EXPECT_EQ(NATIVE_HOST.dlopen.load(), libc.base() + 0x14);
    // The image has no dlsym. Its slot stays 0 while the other four are filled, and the search
    // still reports found.
    EXPECT_EQ(NATIVE_HOST.dlsym.load(), 0u);  // each lookup on its own
}

TEST_F(NativeLibc, a_bare_libc_so_6_path_counts_and_a_map_without_one_reports_so) {
    FakeElf libc({{"free", 0x13}}, Values::offsets);
    {
        // The name follows the root slash directly, and the offset is a single 0 instead of eight
        // digits.
        MapsFixture maps(hex(libc.base()) + "-" + hex(libc.base() + 0x4000) + " r--p 0 fe:00 1 /libc.so.6\n");
        EXPECT_EQ(find_host_libc(), LibcSearch::found);
        EXPECT_EQ(NATIVE_HOST.free.load(), libc.base() + 0x13);
    }
    reset_native_host_for_test();
    {
        MapsFixture maps("1000-2000 r--p 00000000 fe:00 1 /lib/libm.so.6\n");
        EXPECT_EQ(find_host_libc(), LibcSearch::not_in_maps);
    }
    // A map that can't be read has its own result, apart from a readable map that lists no libc.
    MapsFixture missing = MapsFixture::missing();
    EXPECT_EQ(find_host_libc(), LibcSearch::maps_unreadable);
    EXPECT_EQ(NATIVE_HOST.malloc.load(), 0u);
}

}  // namespace
}  // namespace mx::native
