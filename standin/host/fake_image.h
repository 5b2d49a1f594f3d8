#pragma once
// A sparse stand-in of the game's image for host tests: SizeOfImage bytes of
// zero-filled, writable and executable memory (reserved, not committed), where
// a test places the game's data and functions at the supported build's RVAs,
// so runtime code reads and calls the "game" unchanged.

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "standin/jump_stub.h"
#include "standin/supported_build.h"

namespace mx::standin {

// A low address for a fake image: far more than 2 GB below the test
// executable's code (position-independent, mapped high), so a jump between
// the two cannot be a rel32 one. Also below the sanitizers' shadow memory.
inline constexpr std::uintptr_t LOW_IMAGE_ADDRESS = 0x10000000;

// What place_pe_headers writes: the fields the runtime's build check reads.
struct PeHeaderSpec {
    std::uint32_t time_date_stamp = GAME_TIME_DATE_STAMP;
    std::uint32_t size_of_image = GAME_SIZE_OF_IMAGE;
    std::uint32_t import_dir_rva = GAME_IMPORT_DIR_RVA;
    std::uint32_t import_dir_size = GAME_IMPORT_DIR_SIZE;
    // Name fields of the section headers, in order; each is 8 bytes, padded
    // with zeros (a name of exactly 8 bytes has no terminator).
    std::vector<std::string> section_names = {".text", ".rdata", ".data", ".pdata", ".rsrc", ".reloc"};
};

// Offsets in the headers place_pe_headers writes.
inline constexpr std::uint32_t PE_NT_HEADER_OFFSET = 0x80;
inline constexpr std::uint32_t PE_SECTION_TABLE_OFFSET = PE_NT_HEADER_OFFSET + 4 + 20 + 0xF0;
inline constexpr std::uint32_t PE_HEADERS_SIZE = 0x2000;

class FakeImage {
public:
    // Maps the image anywhere, or exactly at `address` (failing when that
    // range is taken or the system puts it elsewhere).
    static std::optional<FakeImage> map(std::uintptr_t address = 0, std::size_t size = GAME_SIZE_OF_IMAGE);

    FakeImage(FakeImage&& other) noexcept;
    FakeImage& operator=(FakeImage&& other) noexcept;
    FakeImage(const FakeImage&) = delete;
    FakeImage& operator=(const FakeImage&) = delete;
    ~FakeImage();

    std::uintptr_t base() const { return base_; }
    std::size_t size() const { return size_; }
    std::uint8_t* at(std::uint32_t rva) const { return reinterpret_cast<std::uint8_t*>(base_ + rva); }

    // Placing or reading outside the image is a broken test: it aborts with a message.
    void place_bytes(std::uint32_t rva, std::span<const std::uint8_t> bytes);
    template <class T>
    void place(std::uint32_t rva, const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        place_bytes(rva, {reinterpret_cast<const std::uint8_t*>(&value), sizeof value});
    }
    template <class T>
    T read(std::uint32_t rva) const {
        static_assert(std::is_trivially_copyable_v<T>);
        check_range(rva, sizeof(T));
        T value;
        std::memcpy(&value, at(rva), sizeof value);
        return value;
    }

    // Puts an absolute jump to `fn` at `rva`: the game's function there is
    // then `fn`, which must be declared __attribute__((ms_abi)) like the game's.
    template <class Fn>
        requires std::is_function_v<std::remove_pointer_t<Fn>>
    void place_function(std::uint32_t rva, Fn fn) {
        place_bytes(rva, jump_stub(reinterpret_cast<std::uintptr_t>(fn)));
    }

    // Writes DOS, NT and section headers at RVA 0 (up to 200 sections fit).
    void place_pe_headers(const PeHeaderSpec& spec = {});

private:
    FakeImage(std::uintptr_t base, std::size_t size) : base_(base), size_(size) {}
    void check_range(std::uint32_t rva, std::size_t size) const;
    void release();

    std::uintptr_t base_ = 0;
    std::size_t size_ = 0;
};

}  // namespace mx::standin
