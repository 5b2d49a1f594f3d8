// Scenarios about the key caps' start inside the game: the runtime set them
// up in its process attach, before the game's own code ran; then the game
// looks its UI files up through the redirected site.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/scenario.h"
#include "standin/keycap_code.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// marlinox.log's messages, without their "{:>6}.{:03} " prefix; lines about
// jump stubs left out (whether one is needed depends on where the runtime loaded).
std::vector<std::string> log_messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        if (line.size() < 11) continue;
        line = line.substr(11);
        if (line.find("is out of a call's reach") == std::string::npos) out.push_back(line);
    }
    return out;
}

using LookupFn = std::uint64_t (*)(std::uint64_t, const char*, std::uint64_t, std::uint64_t);

// `keycap-start`: the folder holds the icon library and a marlinox.ini. The
// set-up's lines come in their order before anything else happens; a lookup
// of input_icons.gfx through the game's site answers the library's bytes in
// memory and starts the controls; another name gets the game's answer.
void keycap_start(Expect& expect, const std::vector<std::string>&) {
    const std::string folder = folder_of_exe();
    const std::string library = read_file(folder + "input_icons_marlinox.gfx");
    expect.that(library.size() > 1000, "the folder holds the generated library");
    GameImage game = GameImage::current();

    std::vector<std::string> lines = log_messages(read_file(folder + "marlinox.log"));
    const std::vector<std::string> expected = {
        "marlinox-runtime 0.5.2 started, image at " + hex(game.base()),
        "windows: all 21 functions found",
        "game folder: candidate 0 has marlinox.ini",
        "library: input_icons_marlinox.gfx loaded (" + std::to_string(library.size()) + " bytes), 104 keycaps",
        "settings: marlinox.ini read (0 problem lines)",
        "keycaps: state menu:",
        // The stand-in game holds only the UI file lookup's site so far.
        "hook: site 0x141be3fc7 is not the stock call to 0x142a52d80; left alone",
        "hook: site 0x141be3e06 is not the stock call to 0x145b6c900; left alone",
        "hook: site 0x1458c95a6 is not the stock call to 0x140591980; left alone",
        "hook: site 0x141b4e61f is not the stock call to 0x141b4e7c0; left alone",
        "hook: site 0x142272103 is not the stock call to 0x1422d97d0; left alone",
        "hook: site 0x1436e9084 is not the stock call to 0x1422720e0; left alone",
        "hooks: lock tool gauges NOT redirected, snap gun's mouse picture NOT redirected",
        "hook: gauge icons: site 0x145727186 is not the stock call to 0x145727260",
        "hooks: UI file lookup redirected, prompt icons NOT redirected, token resolver NOT redirected, icon source "
        "redirected, hint update NOT redirected, button icons NOT redirected, gauge icons NOT redirected",
    };
    std::string all;
    for (const std::string& l : lines) all += "\n  " + l;
    expect.note("marlinox.log at the game's start:" + all);
    if (!expect.that(lines.size() == expected.size(), "the start wrote " + std::to_string(expected.size()) + " lines"))
        return;
    for (std::size_t i = 0; i < expected.size(); ++i)
        expect.that(lines[i].starts_with(expected[i]), "line " + std::to_string(i) + " is \"" + expected[i] + "\"");

    // The icon-source slot came with the file as an absolute address, so it is
    // the stock function's only where the game loaded at its preferred base.
    // The set-up found it so (no "slot holds" line above) and put the
    // runtime's icon-source rewrite there: an address outside the game image.
    expect.that(game.base() == GAME_PREFERRED_BASE, "the game loaded at its preferred base");
    std::uint64_t icon_source = 0;
    std::memcpy(&icon_source, reinterpret_cast<const void*>(game.base() + GAME_ICON_SOURCE_SLOT), sizeof icon_source);
    expect.that(icon_source != 0 && (icon_source < game.base() || icon_source >= game.base() + GAME_SIZE_OF_IMAGE),
                "the icon-source slot holds the runtime's rewrite, not the stock function (" + hex(icon_source) + ")");

    // The game's own data the controls start reads.
    game.place(GAME_ACTION_TABLE_RVA, ACTION_HASHES);
    for (const StandinCode& code : GAME_STOCK_CODE) game.place_bytes(code.rva, {code.bytes, code.length});

    const auto lookup = reinterpret_cast<LookupFn>(game.base() + GAME_UI_FILE_LOOKUP_CALLER);
    const std::uint64_t ours = lookup(1, "input_icons.gfx", 3, 4);
    unsigned long long address = 0;
    std::size_t length = 0;
    char tail[32] = {};
    const bool parsed = ours != 0 && std::sscanf(reinterpret_cast<const char*>(ours), "memory:$%16llX,%zu,0:%31s",
                                                 &address, &length, tail) == 3;
    if (expect.that(parsed, "input_icons.gfx is answered with an in-memory path")) {
        expect.that(std::string(tail) == "marlinox_input_icons", "the path ends in marlinox_input_icons");
        expect.that(length == library.size() &&
                        std::string(reinterpret_cast<const char*>(address), length) == library,
                    "the path names the library's bytes");
    }
    const char* other = "ui/hud.gfx";
    expect.that(lookup(1, other, 3, 4) == reinterpret_cast<std::uintptr_t>(other),
                "another name gets the game's own answer");

    lines = log_messages(read_file(folder + "marlinox.log"));
    auto has = [&](const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    };
    expect.that(has("controls: started (their log: marlinox-run1.log)"), "the first lookup started the controls");
    expect.that(has("library: request #0 for input_icons.gfx: ours"), "the request was logged");
    expect.that(read_file(folder + "marlinox-run1.log").find("START marlinox base=") != std::string::npos,
                "the controls wrote marlinox-run1.log");
}

const ScenarioRegistration REGISTER_KEYCAP_START{{"keycap-start", "", keycap_start}};

}  // namespace
}  // namespace mx::standin
