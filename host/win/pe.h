#pragma once
// Reading mapped PE images: the loader's own modules and the game image. Only
// images already mapped by a loader are parsed; beyond the zero tests below,
// their headers are trusted.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace mx::pe {

template <class T>
inline T read_at(std::uintptr_t address) {
    T v;
    std::memcpy(&v, reinterpret_cast<const void*>(address), sizeof v);
    return v;
}

struct DataDirectory {
    std::uint32_t offset;
    std::uint32_t size;
};

// Whether the image begins with the DOS header's "MZ".
inline bool has_dos_signature(std::uintptr_t base) { return read_at<std::uint16_t>(base) == 0x5A4D; }

// Address of the NT headers ("PE\0\0"), from e_lfanew.
inline std::uintptr_t nt_headers(std::uintptr_t base) { return base + read_at<std::uint32_t>(base + 0x3C); }

// The NT headers (PE32+): the 4-byte signature, the 20-byte file header, then
// the optional header.
constexpr std::uintptr_t FILE_HEADER = 4;
constexpr std::uintptr_t OPTIONAL_HEADER = 24;

inline std::uint32_t time_date_stamp(std::uintptr_t base) {
    return read_at<std::uint32_t>(nt_headers(base) + FILE_HEADER + 4);
}
inline std::uint32_t size_of_image(std::uintptr_t base) {
    return read_at<std::uint32_t>(nt_headers(base) + OPTIONAL_HEADER + 56);
}

DataDirectory data_directory(std::uintptr_t base, unsigned index);

// The section headers. The loader maps no image with more than 96 sections,
// so a count beyond that is read as 96.
constexpr unsigned SECTION_LIMIT = 96;
constexpr std::uint32_t SCN_MEM_EXECUTE = 0x20000000;
constexpr std::uint32_t SCN_MEM_READ = 0x40000000;
constexpr std::uint32_t SCN_MEM_WRITE = 0x80000000;

struct Section {
    char name[8];  // NUL-padded, not NUL-terminated when all 8 are used
    std::uint32_t virtual_size;
    std::uint32_t virtual_address;
    std::uint32_t characteristics;
};

unsigned section_count(std::uintptr_t base);

// Section header `index` (below section_count).
Section section_at(std::uintptr_t base, unsigned index);

constexpr unsigned EXPORT_DIRECTORY = 0;
constexpr unsigned IMPORT_DIRECTORY = 1;
constexpr unsigned EXCEPTION_DIRECTORY = 3;

// True when the NUL-terminated text at `address` is exactly `name`.
bool c_text_equals(std::uintptr_t address, std::string_view name);

// Export `name` of the module at `base`, following forwarders to modules that
// are already loaded (`find_module` looks them up by base name). At most four
// forwards are followed; a forward by ordinal gives 0. Callers pass depth 0.
using ModuleFinder = std::uintptr_t (*)(std::string_view module_name);
std::uintptr_t find_export(std::uintptr_t base, std::string_view name, std::uint32_t depth,
                           ModuleFinder find_module);

// The address bound for `name` in the image's import table, whatever module it
// comes from. `directory` overrides the PE header's import directory when its
// offset is non-zero.
std::uintptr_t find_import(std::uintptr_t image, std::string_view name, DataDirectory directory);

}  // namespace mx::pe
