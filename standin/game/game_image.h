#pragma once
// The stand-in game's own image seen as the game's: its base, its headers, and
// the zero-filled room (writable, executable sections below its own code) where scenarios place
// the game's data and functions at the supported build's RVAs.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>

#include "standin/jump_stub.h"

namespace mx::standin {

struct ImageHeaders {
    std::uint32_t time_date_stamp;
    std::uint32_t size_of_image;
    std::uint16_t number_of_sections;
};

// An image's exception directory: its unwind table's RVA and size.
struct ExceptionDirectory {
    std::uint32_t rva;
    std::uint32_t size;
};

class GameImage {
public:
    // The process executable, i.e. this stand-in.
    static GameImage current();

    std::uintptr_t base() const { return base_; }
    ImageHeaders headers() const;
    // Whether a section's name field begins with `prefix`.
    bool has_section(std::string_view prefix) const;
    // The room's RVA range [room_start, room_end); 0, 0 when the image has none.
    std::uint32_t room_start() const { return room_start_; }
    std::uint32_t room_end() const { return room_end_; }
    // Whether [rva, rva + size) lies inside the room.
    bool in_room(std::uint32_t rva, std::size_t size) const;

    std::uint8_t* at(std::uint32_t rva) const { return reinterpret_cast<std::uint8_t*>(base_ + rva); }

    // Placing outside the room is a broken scenario: the game stops with a message.
    void place_bytes(std::uint32_t rva, std::span<const std::uint8_t> bytes) const;
    template <class T>
    void place(std::uint32_t rva, const T& value) const {
        place_bytes(rva, {reinterpret_cast<const std::uint8_t*>(&value), sizeof value});
    }
    // Puts a jump to `fn` at `rva`, so the runtime can call the game's function there.
    template <class R, class... A>
    void place_function(std::uint32_t rva, R (*fn)(A...)) const {
        auto stub = jump_stub(reinterpret_cast<std::uintptr_t>(fn));
        place_bytes(rva, stub);
    }

    // Points the exception directory at another unwind table; returns what it held.
    ExceptionDirectory swap_exception_directory(ExceptionDirectory dir) const;

private:
    std::uintptr_t base_ = 0;
    std::uint32_t room_start_ = 0;
    std::uint32_t room_end_ = 0;
};

// Hands out zero-filled, 16-byte aligned room of the image in [from, to);
// a scenario that outgrows it is broken, and the game stops with a message.
inline std::function<std::uint64_t(std::size_t)> room_allocator(const GameImage& game, std::uint32_t from,
                                                                 std::uint32_t to) {
    return [base = game.base(), next = from, to](std::size_t bytes) mutable -> std::uint64_t {
        next = (next + 15) & ~15u;
        const std::uint32_t at = next;
        next += static_cast<std::uint32_t>(bytes);
        if (next > to) {
            std::printf("standin-game: the scenario's objects outgrow their room\n");
            std::exit(3);
        }
        return base + at;
    };
}

}  // namespace mx::standin
