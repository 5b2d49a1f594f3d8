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

// Address of the NT headers ("PE\0\0"), from e_lfanew.
inline std::uintptr_t nt_headers(std::uintptr_t base) { return base + read_at<std::uint32_t>(base + 0x3C); }

DataDirectory data_directory(std::uintptr_t base, unsigned index);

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
