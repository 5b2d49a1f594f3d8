/*
 * Turns what detection found in a folder into one sentence and a flag that says whether installing
 * is offered. The game executable is checked first, then the state of the loader DLL decides. Only
 * the two states with marlinox installed get the suffix about Holmvik and QUARN.
 */
#include "installer/status.h"

#include "installer/detect_names.h"

namespace mx::installer {

namespace {

bool is_ours(DllState state) { return state == DllState::OursOlder || state == DllState::OursCurrent; }

std::string setup_suffix(const FolderStatus& status) {
    // A marlinox build under vcruntime's name, older or current, is what counts as set up for
    // Holmvik.
    bool holmvik = is_ours(status.vcruntime);
    // Both together must be tested first, or the single cases would hide this one. The texts start
    // with a space because they follow a finished sentence.
    if (holmvik && status.quarn_on) return " It is set up for Holmvik and QUARN too.";
    if (holmvik) return " It is set up for Holmvik too.";
    if (status.quarn_on) return " It is set up for QUARN too.";
    return "";
}

}  // namespace

StatusLine describe_status(const FolderStatus& status) {
    if (!status.game_exe)
        return {"No supported game exe in this folder. Pick the folder that has the game's .exe.", false};
    const std::string game = display_file_name(*status.game_exe);
    const std::string loader(LOADER_DLL_NAME);
    const std::string ready = "Supported game found (" + game + "). Ready to install.";
    switch (status.loader) {
    case DllState::OursCurrent:
        return {"marlinox is installed and up to date (" + game + ")." + setup_suffix(status), true};
    case DllState::OursOlder:
        return {"An older marlinox is installed (" + game + "). Update to this version." +
                    setup_suffix(status),
                true};
    case DllState::GameOwn:
        return {ready, true};
    case DllState::Missing:
        // A good copy of the game's own loader is enough to offer installing, even with the loader
        // itself gone.
        if (status.loader_original_ok) return {ready, true};
        return {"The game's " + loader + " is missing: restore the game's files first.", false};
    case DllState::Other:
        break;
    }
    return {loader + " here isn't the game's own (another mod?). Put the game's file back first.", false};
}

}  // namespace mx::installer
