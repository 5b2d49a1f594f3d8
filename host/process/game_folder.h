#pragma once
// The game folder: where marlinox.ini, the icon library, the logs and the
// diagnostic files live. Found once per process from the module paths, the
// command line, the current directory and the loaded modules, by the first
// candidate that holds a marker file.

#include "host/process/paths.h"

namespace mx {

// Marker files, in test order.
constexpr std::string_view GAME_FOLDER_MARKERS[] = {
    "marlinox.ini",
    "input_icons_marlinox.gfx",
    "amd_fidelityfx_loader_xbox_original.dll",
};

// A copy of the game folder (computed on the first call, then cached); empty
// when no candidate was found at all.
GameFolder find_game_folder();

// The start's step into the game folder: finds it, moves marlinox.log there
// (which ends the early copy) and stores it for make_game_path.
void settle_game_folder();

// Forgets the cached folder (tests only).
void reset_game_folder_for_test();

}  // namespace mx
