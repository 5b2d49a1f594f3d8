/*
 * Computes SHA-256 digests as text. Both hash functions open a hasher, feed it and finish it, in
 * that order, and pass on the first error; they differ only in that hash_file() feeds the content
 * piece by piece through one reused buffer.
 */
#include "installer/hash.h"

#include <cstdio>
#include <vector>

#include "installer/hash_file_io.h"
#include "installer/sha256.h"

namespace mx::installer {

namespace {

constexpr std::size_t FILE_PIECE = 1 << 20;

}  // namespace

IoResult<std::string> hash_file(const std::filesystem::path& path) {
    auto file = SharedReadFile::open(path);
    if (!file) return file.take_error();
    auto hasher = open_hasher();
    if (!hasher) return hasher.take_error();
    std::vector<std::uint8_t> buffer(FILE_PIECE);
    for (;;) {
        auto got = file->read(buffer);
        if (!got) return got.take_error();
        if (*got == 0) break;
        // Only the bytes just read are fed: after a short read the rest of the buffer still holds
        // older data.
        if (auto fed = update_hash(*hasher, std::span(buffer).first(*got)); !fed)
            return fed.take_error();
    }
    auto digest = finish_hash(*hasher);
    if (!digest) return digest.take_error();
    return encode_hex(*digest);
}

IoResult<std::string> hash_bytes(std::span<const std::uint8_t> bytes) {
    auto hasher = open_hasher();
    if (!hasher) return hasher.take_error();
    if (auto fed = update_hash(*hasher, bytes); !fed) return fed.take_error();
    auto digest = finish_hash(*hasher);
    if (!digest) return digest.take_error();
    return encode_hex(*digest);
}

IoResult<void> describe_ntstatus(std::int32_t status, std::string_view function_name) {
    if (status >= 0) return {};
    char code[16];
    // The cast to unsigned keeps the bit pattern: status -1073741823 prints as 0xc0000001. That is
    // ten characters and a terminator, which fits code.
    std::snprintf(code, sizeof code, "0x%08x", static_cast<unsigned>(static_cast<std::uint32_t>(status)));
    std::string text(function_name);
    text += " failed (NTSTATUS ";
    text += code;
    text += ")";
    return other_error(std::move(text));
}

std::string encode_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char DIGITS[] = "0123456789abcdef";
    std::string text(bytes.size() * 2, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // High half first, and a leading zero is kept: byte 0x0A gives "0a".
        text[2 * i] = DIGITS[bytes[i] >> 4];
        text[2 * i + 1] = DIGITS[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace mx::installer
