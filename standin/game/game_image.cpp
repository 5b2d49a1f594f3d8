/*
 * Works on the headers and memory of the running executable itself, as the loader mapped it. The
 * factory finds the module's base and the span of its room sections; the other methods rely on
 * that base, and writes are checked against that span before any byte is copied. Header queries
 * walk the mapped PE headers afresh on each call.
 */
#include "standin/game/game_image.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "standin/supported_build.h"

namespace mx::standin {
namespace {

const IMAGE_NT_HEADERS64* nt_headers(std::uintptr_t base) {
    auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    return reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
}

}  // namespace

GameImage GameImage::current() {
    GameImage image;
    image.base_ = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    const IMAGE_NT_HEADERS64* nt = nt_headers(image.base_);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // The room may come in adjoining sections of that name (one of them
        // holding the copy of the import directory).
        if (std::memcmp(section->Name, GAME_ROOM_SECTION, sizeof GAME_ROOM_SECTION) == 0) {
            const std::uint32_t end = section->VirtualAddress + section->Misc.VirtualSize;
            // A start of 0 means no room section has been met yet. Sections at 0x2000-0x3000 and
            // 0x3000-0x3800 merge into [0x2000, 0x3800), whatever their order; a gap between two
            // would count as room too.
            if (image.room_start_ == 0 || section->VirtualAddress < image.room_start_)
                image.room_start_ = section->VirtualAddress;
            if (end > image.room_end_) image.room_end_ = end;
        }
    }
    return image;
}

ImageHeaders GameImage::headers() const {
    const IMAGE_NT_HEADERS64* nt = nt_headers(base_);
    return {static_cast<std::uint32_t>(nt->FileHeader.TimeDateStamp), nt->OptionalHeader.SizeOfImage,
            nt->FileHeader.NumberOfSections};
}

bool GameImage::has_section(std::string_view prefix) const {
    const IMAGE_NT_HEADERS64* nt = nt_headers(base_);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        // Section names fill 8 bytes without a guaranteed terminator, so a longer prefix is
        // refused before the compare.
        if (prefix.size() <= sizeof section->Name && std::memcmp(section->Name, prefix.data(), prefix.size()) == 0)
            return true;
    }
    return false;
}

// Subtracting after the order check keeps a huge size from wrapping. With a room ending at 0x3000,
// RVA 0x2FF0 takes 0x10 bytes but not 0x11.
bool GameImage::in_room(std::uint32_t rva, std::size_t size) const {
    return rva >= room_start_ && rva <= room_end_ && size <= room_end_ - rva;
}

void GameImage::place_bytes(std::uint32_t rva, std::span<const std::uint8_t> bytes) const {
    if (!in_room(rva, bytes.size())) {
        std::printf("standin-game: RVA %#x (+%zu bytes) lies outside the game room [%#x, %#x)\n", rva,
                    bytes.size(), room_start_, room_end_);
        std::exit(3);
    }
    std::memcpy(at(rva), bytes.data(), bytes.size());
    // The bytes may be code, so stale instructions must not stay cached.
    FlushInstructionCache(GetCurrentProcess(), at(rva), bytes.size());
}

// Returns the previous entry so that a caller can restore it; swapping in {0, 0} and then the
// result back merely reads it.
ExceptionDirectory GameImage::swap_exception_directory(ExceptionDirectory dir) const {
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base_);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS64*>(base_ + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY* slot = &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXCEPTION];
    DWORD old = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old);
    ExceptionDirectory before{slot->VirtualAddress, slot->Size};
    slot->VirtualAddress = dir.rva;
    slot->Size = dir.size;
    VirtualProtect(slot, sizeof *slot, old, &old);
    return before;
}

}  // namespace mx::standin
