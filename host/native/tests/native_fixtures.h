#pragma once
// Fixtures of the native host layer: a synthetic ELF image with a dynamic
// section, symbol and string tables and a GNU hash table, in memory; a
// memory-map file that the maps reader reads in place of /proc/self/maps; a
// few pages of our own with chosen rights.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/native/libc.h"
#include "host/native/maps.h"

namespace mx::testing {

class FakeElf {
public:
    struct Symbol {
        std::string name;
        std::uint64_t value;
        std::uint16_t shndx = 1;  // 0: an undefined reference
    };
    enum class TableValues { offsets, addresses };

    static constexpr std::size_t SIZE = 0x4000;
    static constexpr std::uint32_t DYNAMIC = 0x200, STRTAB = 0x400, SYMTAB = 0x800, HASH = 0x1000;

    FakeElf(const std::vector<Symbol>& symbols, TableValues values, std::uint32_t nbuckets = 3)
        : words_(SIZE / 8, 0) {
        std::memcpy(at(0), "\x7f" "ELF", 4);
        put<std::uint64_t>(0x20, 0x40);  // e_phoff
        put<std::uint16_t>(0x36, 56);    // e_phentsize
        put<std::uint16_t>(0x38, 2);     // e_phnum: a PT_LOAD, then the PT_DYNAMIC
        put<std::uint32_t>(0x40, 1);
        put<std::uint32_t>(0x40 + 56, 2);
        put<std::uint64_t>(0x40 + 56 + 0x10, DYNAMIC);

        auto table = [&](std::uint32_t offset) {
            return values == TableValues::offsets ? std::uint64_t{offset} : base() + offset;
        };
        const std::uint64_t dynamic[][2] = {
            {1, 7},  // DT_NEEDED: not one of ours
            {0x6FFFFEF5, table(HASH)},
            {5, table(STRTAB)},
            {6, table(SYMTAB)},
            {0, 0},
        };
        for (std::size_t i = 0; i < std::size(dynamic); ++i) {
            put<std::uint64_t>(DYNAMIC + 16 * i, dynamic[i][0]);
            put<std::uint64_t>(DYNAMIC + 16 * i + 8, dynamic[i][1]);
        }

        // Symbols sorted by bucket (stable), after the null symbol 0.
        std::vector<Symbol> sorted;
        for (std::uint32_t b = 0; b < nbuckets; ++b)
            for (const Symbol& s : symbols)
                if (native::gnu_hash(s.name) % nbuckets == b) sorted.push_back(s);
        std::uint32_t str = 1;
        const std::uint32_t symoffset = 1;
        const std::uint32_t buckets = HASH + 16 + 8;  // one bloom word
        const std::uint32_t chain = buckets + 4 * nbuckets;
        put<std::uint32_t>(HASH, nbuckets);
        put<std::uint32_t>(HASH + 4, symoffset);
        put<std::uint32_t>(HASH + 8, 1);
        put<std::uint64_t>(HASH + 16, ~std::uint64_t{0});
        for (std::size_t k = 0; k < sorted.size(); ++k) {
            const Symbol& s = sorted[k];
            std::uint32_t index = static_cast<std::uint32_t>(k) + symoffset;
            std::memcpy(at(STRTAB + str), s.name.c_str(), s.name.size() + 1);
            std::uint32_t symbol = SYMTAB + 24 * index;
            put<std::uint32_t>(symbol, str);
            put<std::uint16_t>(symbol + 6, s.shndx);
            put<std::uint64_t>(symbol + 8, s.value);
            str += static_cast<std::uint32_t>(s.name.size()) + 1;

            std::uint32_t h = native::gnu_hash(s.name);
            std::uint32_t bucket = h % nbuckets;
            if (get<std::uint32_t>(buckets + 4 * bucket) == 0) put<std::uint32_t>(buckets + 4 * bucket, index);
            bool last = k + 1 == sorted.size() || native::gnu_hash(sorted[k + 1].name) % nbuckets != bucket;
            put<std::uint32_t>(chain + 4 * k, last ? (h | 1) : (h & ~1u));
        }
    }

    std::uintptr_t base() const { return reinterpret_cast<std::uintptr_t>(words_.data()); }
    std::uint8_t* at(std::size_t offset) { return reinterpret_cast<std::uint8_t*>(words_.data()) + offset; }
    template <class T>
    void put(std::size_t offset, T v) {
        std::memcpy(at(offset), &v, sizeof v);
    }
    template <class T>
    T get(std::size_t offset) {
        T v;
        std::memcpy(&v, at(offset), sizeof v);
        return v;
    }

private:
    std::vector<std::uint64_t> words_;
};

// A memory-map file the maps reader reads while this lives.
class MapsFixture {
public:
    explicit MapsFixture(const std::string& text, const std::string& name = "maps") {
        path_ = ::testing::TempDir() + "mx_native_" + name + "_" + std::to_string(::getpid());
        std::ofstream(path_, std::ios::binary) << text;
        native::set_maps_path_for_test(path_.c_str());
    }
    // A path that cannot be opened.
    static MapsFixture missing() { return MapsFixture(); }
    ~MapsFixture() {
        native::set_maps_path_for_test(nullptr);
        if (!path_.empty()) std::remove(path_.c_str());
    }
    MapsFixture(const MapsFixture&) = delete;

private:
    MapsFixture() { native::set_maps_path_for_test("/nonexistent/mx/maps"); }
    std::string path_;
};

inline std::string hex(std::uint64_t v) {
    char text[32];
    std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(v));
    return text;
}

// Pages of our own, mapped together and then given rights page by page
// (PROT_NONE, or -1 to unmap the page and leave a hole).
class Pages {
public:
    explicit Pages(const std::vector<int>& rights) : count_(rights.size()) {
        void* p = ::mmap(nullptr, count_ * 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        base_ = reinterpret_cast<std::uintptr_t>(p);
        for (std::size_t i = 0; i < count_; ++i) {
            if (rights[i] < 0) ::munmap(page_ptr(i), 4096);
            else ::mprotect(page_ptr(i), 4096, rights[i]);
        }
    }
    ~Pages() { ::munmap(reinterpret_cast<void*>(base_), count_ * 4096); }
    Pages(const Pages&) = delete;

    std::uintptr_t page(std::size_t i) const { return base_ + 4096 * i; }
    void* page_ptr(std::size_t i) const { return reinterpret_cast<void*>(page(i)); }

private:
    std::size_t count_;
    std::uintptr_t base_ = 0;
};

}  // namespace mx::testing
