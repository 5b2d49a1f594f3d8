#pragma once
// SHA-256 digests of files and bytes, as digest text: 64 lower-case
// hexadecimal digits, two a byte, in byte order. Every digest the installer
// stores or compares has this form and is compared byte for byte.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "installer/io_error.h"

namespace mx::installer {

// Reads the file in 1 MiB pieces (memory stays constant for the large game
// executable); the open error is returned unchanged.
IoResult<std::string> hash_file(const std::filesystem::path& path);
// For bytes already in memory.
IoResult<std::string> hash_bytes(std::span<const std::uint8_t> bytes);

// Nothing for a status of zero or more; otherwise the error "{name} failed
// (NTSTATUS 0x{8 lower-case hex digits})".
IoResult<void> describe_ntstatus(std::int32_t status, std::string_view function_name);

// The digest-text form of any bytes; empty for empty input.
std::string encode_hex(std::span<const std::uint8_t> bytes);

}  // namespace mx::installer
