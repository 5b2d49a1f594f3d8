// Scenarios about the stand-in's own image: that it carries the headers it was
// patched with and that the game room takes data and code at the game's RVAs.

#include <cstdlib>
#include <cstring>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"

namespace mx::standin {
namespace {

std::uint64_t __attribute__((ms_abi)) add_three(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    return a + b + c;
}

// `image [--stamp X] [--size X] [--mlnox]`: the headers hold the expected
// values (the supported build's unless given), a section named `.mlnox` is
// there exactly when asked, and the room spans from the first page to
// GAME_ROOM_END, with the stand-in's own code above it.
void image(Expect& expect, const std::vector<std::string>& args) {
    std::uint32_t stamp = GAME_TIME_DATE_STAMP;
    std::uint32_t size = GAME_SIZE_OF_IMAGE;
    bool marker = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const bool has_value = i + 1 < args.size();
        if (args[i] == "--mlnox") {
            marker = true;
        } else if ((args[i] == "--stamp" || args[i] == "--size") && has_value) {
            const auto value = static_cast<std::uint32_t>(std::strtoul(args[i + 1].c_str(), nullptr, 0));
            (args[i] == "--stamp" ? stamp : size) = value;
            ++i;
        } else {
            expect.that(false, "known option " + args[i]);
            return;
        }
    }
    const GameImage game = GameImage::current();
    const ImageHeaders headers = game.headers();
    expect.that(headers.time_date_stamp == stamp,
                "TimeDateStamp is " + hex(stamp) + ", got " + hex(headers.time_date_stamp));
    expect.that(headers.size_of_image == size, "SizeOfImage is " + hex(size) + ", got " + hex(headers.size_of_image));
    expect.that(game.has_section(".mlnox") == marker,
                marker ? "a .mlnox section is present" : "no .mlnox section is present");
    expect.that(game.room_start() != 0 && game.room_start() <= GAME_ROOM_START,
                "the game room starts at or below " + hex(GAME_ROOM_START) + ", got " + hex(game.room_start()));
    expect.that(game.room_end() == GAME_ROOM_END,
                "the game room ends at " + hex(GAME_ROOM_END) + ", got " + hex(game.room_end()));
    const auto own_code = reinterpret_cast<std::uintptr_t>(&add_three);
    expect.that(own_code >= game.base() + game.room_end() && own_code < game.base() + headers.size_of_image,
                "the stand-in's own code lies above the room, got RVA " + hex(own_code - game.base()));
    if (expect.failures() != 0) return;

    // The lowest and highest RVAs the game's data uses lie in the room, and
    // untouched room reads as zero.
    const std::uint32_t top = game.room_end() - 8;
    expect.that(*reinterpret_cast<std::uint64_t*>(game.at(top)) == 0, "untouched room reads zero");
    game.place<std::uint64_t>(top, 0x1122334455667788);
    expect.that(*reinterpret_cast<std::uint64_t*>(game.at(top)) == 0x1122334455667788, "data placed at the top RVA");

    using Fn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t, std::uint64_t, std::uint64_t);
    for (const std::uint32_t function_rva : {0x4B40u, 0x1D67C0u}) {
        game.place_function(function_rva, add_three);
        const auto fn = reinterpret_cast<Fn>(game.at(function_rva));
        expect.that(fn(1, 20, 300) == 321, "a function placed at RVA " + hex(function_rva) + " runs from there");
    }
}

const ScenarioRegistration REGISTER_IMAGE{{"image", "[--stamp X] [--size X]", image}};

}  // namespace
}  // namespace mx::standin
