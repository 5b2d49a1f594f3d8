/*
 * Locates the libc.so.6 already mapped into the process and wraps five of its functions for
 * callers in the Windows convention. find_host_libc scans the memory map for the library's base,
 * then find_elf_symbol goes through the program headers, the dynamic section and the GNU hash
 * table to turn each name into an address, which is stored in NATIVE_HOST. The heap substitutes
 * and the dlopen and dlsym wrappers load those slots at every call, so the search has to run first
 * for them to reach the library.
 */
#include "host/native/libc.h"

#include <optional>

#include "host/native/bridge.h"
#include "host/native/maps.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"

namespace mx::native {
namespace {

constexpr std::uint32_t ELF_MAGIC = 0x464C457F;  // 0x7F 'E' 'L' 'F'
constexpr std::uint32_t PT_DYNAMIC = 2;
constexpr std::uint64_t DT_NULL = 0;
constexpr std::uint64_t DT_STRTAB = 5;
constexpr std::uint64_t DT_SYMTAB = 6;
constexpr std::uint64_t DT_GNU_HASH = 0x6FFFFEF5;
constexpr std::uint64_t SYMBOL_SIZE = 24;
constexpr std::string_view LIBC_NAME = "/libc.so.6";

// Copies a T out of the image through the guarded read, so an address computed from a corrupt
// table ends as an empty optional.
template <class T>
std::optional<T> load(std::uint64_t address) {
    T value;
    if (!read_own_memory(static_cast<std::uintptr_t>(address), &value, sizeof value)) return std::nullopt;
    return value;
}

// True when the text at `address` is `name` followed by its NUL.
bool c_text_is(std::uint64_t address, std::string_view name) {
    // Compares in pieces of at most 64 bytes and counts the NUL as part of the text: "malloc"
    // reads 7 bytes, and a longer symbol that merely begins with "malloc" fails on the seventh.
    char piece[64];
    for (std::size_t done = 0; done <= name.size();) {
        std::size_t n = name.size() + 1 - done;
        if (n > sizeof piece) n = sizeof piece;
        if (!read_own_memory(static_cast<std::uintptr_t>(address + done), piece, n)) return false;
        for (std::size_t i = 0; i < n; ++i) {
            char want = done + i < name.size() ? name[done + i] : '\0';
            if (piece[i] != want) return false;
        }
        done += n;
    }
    return true;
}

// Absolute addresses of the three tables a lookup needs; 0 means the entry has not been seen.
struct DynamicTables {
    std::uint64_t strtab = 0;
    std::uint64_t symtab = 0;
    std::uint64_t gnu_hash = 0;
};

std::optional<DynamicTables> dynamic_tables(std::uint64_t base) {
    // An unreadable header gives an empty optional, which also compares unequal to the magic
    // number.
    if (load<std::uint32_t>(base) != ELF_MAGIC) return std::nullopt;
    auto phoff = load<std::uint64_t>(base + 0x20);
    auto phentsize = load<std::uint16_t>(base + 0x36);
    auto phnum = load<std::uint16_t>(base + 0x38);
    if (!phoff || !phentsize || !phnum) return std::nullopt;
    std::optional<std::uint64_t> dynamic;
    for (unsigned i = 0; i < *phnum && !dynamic; ++i) {
        // Headers are stepped by the size the image itself declares, not by a fixed structure
        // size.
        std::uint64_t header = base + *phoff + std::uint64_t{*phentsize} * i;
        auto type = load<std::uint32_t>(header);
        if (!type) return std::nullopt;
        if (*type != PT_DYNAMIC) continue;
        auto vaddr = load<std::uint64_t>(header + 0x10);
        if (!vaddr) return std::nullopt;
        // The segment's address is relative to the load base, as the image is position
        // independent.
        dynamic = base + *vaddr;
    }
    if (!dynamic) return std::nullopt;

    DynamicTables tables;
    // Each entry is a tag and a value of 8 bytes each. The table carries no count here, so the
    // walk ends at DT_NULL or at the first unreadable entry.
    for (std::uint64_t entry = *dynamic;; entry += 16) {
        auto tag = load<std::uint64_t>(entry);
        auto value = load<std::uint64_t>(entry + 8);
        if (!tag || !value) return std::nullopt;
        if (*tag == DT_NULL) break;
        // Some loaders leave these as offsets from the base, others relocate
        // them to addresses.
        std::uint64_t address = *value < base ? *value + base : *value;
        if (*tag == DT_STRTAB) tables.strtab = address;
        else if (*tag == DT_SYMTAB) tables.symtab = address;
        else if (*tag == DT_GNU_HASH) tables.gnu_hash = address;
    }
    // The hash table finds candidates, the symbol table gives their values and the string table
    // confirms their names, so a lookup needs all three.
    if (tables.strtab == 0 || tables.symtab == 0 || tables.gnu_hash == 0) return std::nullopt;
    return tables;
}

struct LibcBaseSearch {
    std::uint64_t base = 0;
};

// The leading slash in LIBC_NAME makes this a match on the whole file name: "/usr/lib/libc.so.6"
// passes, "/opt/mylibc.so.6" does not.
bool is_libc_path(std::string_view path) {
    return path.size() >= LIBC_NAME.size() &&
           std::string_view(path.data() + path.size() - LIBC_NAME.size(), LIBC_NAME.size()) == LIBC_NAME;
}

std::uint64_t load_fn(const std::atomic<std::uint64_t>& slot) { return slot.load(std::memory_order_relaxed); }

}  // namespace

std::uint32_t gnu_hash(std::string_view name) {
    std::uint32_t h = 5381;
    // The cast keeps bytes above 127 from being added as negative numbers. For "a" the result is
    // 5381 * 33 + 97 = 177670.
    for (char c : name) h = h * 33 + static_cast<unsigned char>(c);
    return h;
}

std::uintptr_t find_elf_symbol(std::uintptr_t image, std::string_view name) {
    std::uint64_t base = image;
    std::optional<DynamicTables> tables = dynamic_tables(base);
    if (!tables) return 0;
    std::uint32_t h = gnu_hash(name);

    auto nbuckets = load<std::uint32_t>(tables->gnu_hash);
    auto symoffset = load<std::uint32_t>(tables->gnu_hash + 4);
    auto bloom_size = load<std::uint32_t>(tables->gnu_hash + 8);
    if (!nbuckets || !symoffset || !bloom_size || *nbuckets == 0) return 0;
    // The layout is a 16-byte header, 8-byte Bloom filter words, 4-byte buckets, then the chain.
    // With the table at 0x1000, 2 Bloom words and 3 buckets, the buckets start at 0x1020 and the
    // chain at 0x102C. The filter is skipped: it only speeds up misses.
    std::uint64_t buckets = tables->gnu_hash + 16 + 8 * std::uint64_t{*bloom_size};
    std::uint64_t chain = buckets + 4 * std::uint64_t{*nbuckets};

    auto first = load<std::uint32_t>(buckets + 4 * std::uint64_t{h % *nbuckets});
    // An empty bucket holds 0. Symbols below symoffset have no chain entry, and going on with one
    // would make the subtraction in the loop wrap.
    if (!first || *first < *symoffset) return 0;
    for (std::uint64_t i = *first;; ++i) {
        auto entry = load<std::uint32_t>(chain + 4 * (i - *symoffset));
        if (!entry) return 0;
        // The lowest bit of a chain entry marks the end of the chain and is not part of the hash,
        // so both sides are compared with it set: an entry of 0x1235 matches a hash of 0x1234.
        if ((*entry | 1) == (h | 1)) {
            std::uint64_t symbol = tables->symtab + SYMBOL_SIZE * i;
            auto st_name = load<std::uint32_t>(symbol);
            auto st_shndx = load<std::uint16_t>(symbol + 6);
            auto st_value = load<std::uint64_t>(symbol + 8);
            // Different names can share a hash, so the text decides. A section index of 0 means
            // the image only imports the symbol and holds no address for it.
            if (st_name && st_shndx && st_value && *st_shndx != 0 && c_text_is(tables->strtab + *st_name, name))
                return static_cast<std::uintptr_t>(base + *st_value);
        }
        // This was the bucket's last symbol; reading on would enter the next bucket's chain.
        if (*entry & 1) return 0;
    }
}

LibcSearch find_host_libc() {
    LibcBaseSearch search;
    bool opened = scan_maps(
        [](const MapsLine& line, void* context) {
            // The library has several mappings; the one at file offset 0 begins with the ELF
            // header, from which the lookups start.
            if (line.offset != 0 || !is_libc_path(line.path)) return false;
            static_cast<LibcBaseSearch*>(context)->base = line.start;
            return true;
        },
        &search);
    if (!opened) return LibcSearch::maps_unreadable;
    if (search.base == 0) return LibcSearch::not_in_maps;
    auto base = static_cast<std::uintptr_t>(search.base);
    // A name that is not found stores 0, which sysv_fn later turns into the null pointer the
    // wrappers test for.
    NATIVE_HOST.malloc.store(find_elf_symbol(base, "malloc"), std::memory_order_relaxed);
    NATIVE_HOST.realloc.store(find_elf_symbol(base, "realloc"), std::memory_order_relaxed);
    NATIVE_HOST.free.store(find_elf_symbol(base, "free"), std::memory_order_relaxed);
    NATIVE_HOST.dlopen.store(find_elf_symbol(base, "dlopen"), std::memory_order_relaxed);
    NATIVE_HOST.dlsym.store(find_elf_symbol(base, "dlsym"), std::memory_order_relaxed);
    return LibcSearch::found;
}

void* MX_WINAPI native_heap_alloc(win::Handle heap, win::Dword flags, std::size_t size) {
    auto malloc = sysv_fn<MallocFn>(load_fn(NATIVE_HOST.malloc));
    return malloc != nullptr ? malloc(size) : nullptr;
}

win::Bool MX_WINAPI native_heap_free(win::Handle heap, win::Dword flags, void* block) {
    auto free = sysv_fn<FreeFn>(load_fn(NATIVE_HOST.free));
    if (free == nullptr) return 0;
    // The C library accepts a null block and does nothing, so freeing null also reports success.
    free(block);
    return 1;
}

void* MX_WINAPI native_heap_realloc(win::Handle heap, win::Dword flags, void* block, std::size_t size) {
    auto realloc = sysv_fn<ReallocFn>(load_fn(NATIVE_HOST.realloc));
    // The C library's realloc frees the block for a size of 0 and returns
    // null; HeapReAlloc's callers keep their block on a null result.
    return realloc != nullptr ? realloc(block, size == 0 ? 1 : size) : nullptr;
}

void* host_dlopen(const char* file, int flags) {
    auto dlopen = sysv_fn<DlopenFn>(load_fn(NATIVE_HOST.dlopen));
    return dlopen != nullptr ? dlopen(file, flags) : nullptr;
}

void* host_dlsym(void* handle, const char* name) {
    auto dlsym = sysv_fn<DlsymFn>(load_fn(NATIVE_HOST.dlsym));
    return dlsym != nullptr ? dlsym(handle, name) : nullptr;
}

}  // namespace mx::native
