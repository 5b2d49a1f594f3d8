/*
 * Finds directories, sections, exports and imports by reading fixed offsets in a mapped PE32+
 * image, where an RVA plus the image base is an address. Both name lookups start from a data
 * directory and compare with c_text_equals; find_export may continue in another module through the
 * caller's finder. Nothing is allocated or written to the image, and a name that isn't found gives
 * 0.
 */
#include "host/win/pe.h"

#include "base/text.h"

namespace mx::pe {

// Index 1, the imports, lies 24 + 112 + 8 = 144 bytes past the NT headers.
DataDirectory data_directory(std::uintptr_t base, unsigned index) {
    // PE32+: the data directories start 112 bytes into the optional header.
    std::uintptr_t dir = nt_headers(base) + OPTIONAL_HEADER + 112 + 8 * index;
    return {read_at<std::uint32_t>(dir), read_at<std::uint32_t>(dir + 4)};
}

unsigned section_count(std::uintptr_t base) {
    unsigned count = read_at<std::uint16_t>(nt_headers(base) + FILE_HEADER + 2);
    return count < SECTION_LIMIT ? count : SECTION_LIMIT;
}

Section section_at(std::uintptr_t base, unsigned index) {
    // The 40-byte headers follow the optional header, whose size the file
    // header gives.
    std::uintptr_t nt = nt_headers(base);
    // With an optional header of 240 bytes, section 2 starts 24 + 240 + 80 = 344 bytes past the NT
    // headers.
    std::uintptr_t header = nt + OPTIONAL_HEADER + read_at<std::uint16_t>(nt + FILE_HEADER + 16) + 40 * index;
    Section section;
    std::memcpy(section.name, reinterpret_cast<const void*>(header), sizeof section.name);
    section.virtual_size = read_at<std::uint32_t>(header + 8);
    section.virtual_address = read_at<std::uint32_t>(header + 12);
    section.characteristics = read_at<std::uint32_t>(header + 36);
    return section;
}

bool c_text_equals(std::uintptr_t address, std::string_view name) {
    const char* text = reinterpret_cast<const char*>(address);
    for (std::size_t i = 0; i < name.size(); ++i)
        if (text[i] != name[i]) return false;
    // Rules out longer text that merely begins with `name`.
    return text[name.size()] == '\0';
}


std::uintptr_t find_export(std::uintptr_t base, std::string_view name, std::uint32_t depth,
                           ModuleFinder find_module) {
    DataDirectory dir = data_directory(base, EXPORT_DIRECTORY);
    if (dir.offset == 0) return 0;
    std::uintptr_t exports = base + dir.offset;
    auto name_count = read_at<std::uint32_t>(exports + 0x18);
    if (name_count == 0) return 0;
    std::uintptr_t functions = base + read_at<std::uint32_t>(exports + 0x1C);
    std::uintptr_t names = base + read_at<std::uint32_t>(exports + 0x20);
    std::uintptr_t ordinals = base + read_at<std::uint32_t>(exports + 0x24);

    for (std::uint32_t i = 0; i < name_count; ++i) {
        if (!c_text_equals(base + read_at<std::uint32_t>(names + 4 * i), name)) continue;
        // The name and ordinal tables run in parallel. The ordinal read here is already an index
        // into the functions, without the ordinal base.
        auto ordinal = read_at<std::uint16_t>(ordinals + 2 * i);
        auto rva = read_at<std::uint32_t>(functions + 4 * ordinal);
        // Subtracting avoids the overflow that offset + size could give.
        if (rva < dir.offset || rva - dir.offset >= dir.size) return base + rva;

        // Forwarded: "module.function" text inside the export directory.
        if (depth > 3) return 0;
        char text[128];
        std::size_t len = 0;
        const char* src = reinterpret_cast<const char*>(base + rva);
        while (len < sizeof text && src[len] != '\0') {
            text[len] = src[len];
            ++len;
        }
        std::string_view forward(text, len);
        // The last dot splits the text, so "a.b.F" means F in "a.b.dll".
        std::size_t dot = forward.rfind('.');
        if (dot == std::string_view::npos) return 0;
        std::string_view function = forward.substr(dot + 1);
        if (!function.empty() && function[0] == '#') return 0;
        // Room for the longest module part plus ".dll".
        char module[128 + 4];
        std::size_t mlen = 0;
        for (char c : forward.substr(0, dot)) module[mlen++] = c;
        for (char c : std::string_view(".dll")) module[mlen++] = c;
        std::string_view module_name(module, mlen);
        if (!is_valid_utf8(module_name) || find_module == nullptr) return 0;
        std::uintptr_t target = find_module(module_name);
        if (target == 0) return 0;
        // The growing depth also ends forwarders that point at each other.
        return find_export(target, function, depth + 1, find_module);
    }
    return 0;
}

std::uintptr_t find_import(std::uintptr_t image, std::string_view name, DataDirectory directory) {
    DataDirectory dir = directory.offset != 0 ? directory : data_directory(image, IMPORT_DIRECTORY);
    if (dir.offset == 0 || dir.size == 0) return 0;
    for (std::uintptr_t desc = image + dir.offset;; desc += 20) {
        if (read_at<std::uint32_t>(desc + 12) == 0) return 0;  // Name: end of the list
        auto original_first_thunk = read_at<std::uint32_t>(desc + 0);
        auto first_thunk = read_at<std::uint32_t>(desc + 16);
        // The loader overwrites the first thunk table with addresses, so names are read from the
        // original table where there is one.
        std::uintptr_t lookup = image + (original_first_thunk != 0 ? original_first_thunk : first_thunk);
        for (std::uintptr_t i = 0;; ++i) {
            auto entry = read_at<std::uint64_t>(lookup + 8 * i);
            if (entry == 0) break;
            // Ordinal entries have no name, but still count in `i`, which indexes both tables.
            if (entry >> 63) continue;  // imported by ordinal
            std::uintptr_t hint_name = image + (entry & 0x7FFFFFFF);
            // Skips the 2-byte hint before the name. A match returns the bound address, not its
            // slot.
            if (c_text_equals(hint_name + 2, name))
                return static_cast<std::uintptr_t>(read_at<std::uint64_t>(image + first_thunk + 8 * i));
        }
    }
}

}  // namespace mx::pe
