#pragma once
// The process's memory map as the kernel lists it in /proc/self/maps, read
// with raw system calls: one line per mapping,
// "start-end perms offset dev inode path".

#include <cstdint>
#include <optional>
#include <string_view>

namespace mx::native {

constexpr std::uint8_t PERM_R = 4;
constexpr std::uint8_t PERM_W = 2;
constexpr std::uint8_t PERM_X = 1;

struct MapsLine {
    std::uint64_t start;
    std::uint64_t end;
    std::uint64_t offset;
    std::uint8_t perms;     // PERM_R | PERM_W | PERM_X
    std::string_view path;  // possibly empty; points into the parsed line
};

struct Mapping {
    std::uint64_t start;
    std::uint64_t end;
    std::uint8_t perms;
};

// Bare hexadecimal digits; none for an empty text, any other byte, or a value
// beyond 64 bits.
std::optional<std::uint64_t> parse_hex(std::string_view text);

// One line without its line feed; none when a field is missing or malformed.
std::optional<MapsLine> parse_maps_line(std::string_view line);

// Hands each parsed line to `visit` until it returns true. Lines of more than
// 8191 bytes are skipped whole. False when the file cannot be opened.
using MapsVisitor = bool (*)(const MapsLine& line, void* context);
bool scan_maps(MapsVisitor visit, void* context);

// The mapping that holds `address`, else the next one above it; none when
// there is neither or the map cannot be read.
std::optional<Mapping> find_mapping(std::uint64_t address);

// Reads another file in place of /proc/self/maps (null: back to it). Tests only.
void set_maps_path_for_test(const char* path);

}  // namespace mx::native
