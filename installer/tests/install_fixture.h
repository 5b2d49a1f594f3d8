/*
 * GameFolder puts files on disk whose digests StandInRelease lists in its identity, so an install
 * into that folder sees a supported game. Tests change the folder or the release, run an install,
 * and compare snapshot results from before and after.
 */
#pragma once
// A stand-in game folder and release for install and uninstall tests: made-up
// game files whose digests form the identity, a made-up runtime that carries
// the marker, and the shipped default bindings.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "installer/hash.h"
#include "installer/install.h"
#include "installer/past_defaults.h"
#include "installer/tests/detect_temp_folder.h"

namespace mx::installer::testing {

inline const std::string GAME_EXE_BYTES = "MZ stand-in game executable";
inline const std::string GAME_LOADER_BYTES = "MZ the game's own FidelityFX loader";
inline const std::string GAME_VCRUNTIME_BYTES = "MZ the game's own vcruntime140_1";
inline const std::string RUNTIME_BYTES = "MZ this release's runtime, exporting marlinox_dll_main";
// Carries the marker but has other bytes than RUNTIME_BYTES, so it counts as marlinox with a
// different digest.
inline const std::string OLDER_RUNTIME_BYTES = "MZ an older runtime exporting marlinox_dll_main";
inline const std::string ICON_BYTES = "FWS\x0a icon library";

inline std::string digest(std::string_view bytes) { return *hash_bytes(as_bytes(bytes)); }

inline std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file of a folder, name -> bytes.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        // Subfolders are left out, so a test that expects one has to check for it separately.
        if (entry.is_regular_file()) files[entry.path().filename().string()] = read_bytes(entry.path());
    }
    return files;
}

class StandInRelease {
public:
    StandInRelease()
        : exe_digest_(digest(GAME_EXE_BYTES)),
          loader_digest_(digest(GAME_LOADER_BYTES)),
          vcruntime_digest_(digest(GAME_VCRUNTIME_BYTES)),
          runtime_digest_(digest(RUNTIME_BYTES)) {
        identity = {exe_digest_, loader_digest_, vcruntime_digest_, RUNTIME_BYTES.size(), runtime_digest_};
        release.identity = identity;
        release.hasher = hash_file;
        // Runs when the install asks for the payload, not here, so a test can set payload_failure
        // after construction.
        release.payload = [this]() -> Expected<std::span<const std::uint8_t>, std::string> {
            if (payload_failure) return *payload_failure;
            return as_bytes(RUNTIME_BYTES);
        };
        release.icon_library = as_bytes(ICON_BYTES);
        release.default_ini = current_default_ini();
        // Starts without earlier defaults; a test that needs a merge supplies its own row.
        release.past_defaults = {};
    }
    // The payload function captures this, so a copy would go on using the first object, even after
    // its end.
    StandInRelease(const StandInRelease&) = delete;
    StandInRelease& operator=(const StandInRelease&) = delete;

    BuildIdentity identity;
    InstallRelease release;
    // When set, this text becomes the payload's error and no runtime bytes are handed out.
    std::optional<std::string> payload_failure;

private:
    std::string exe_digest_, loader_digest_, vcruntime_digest_, runtime_digest_;
};

// A fresh game folder: the game executable and the game's own loader.
class GameFolder : public TempFolder {
public:
    GameFolder() {
        write("Game.exe", GAME_EXE_BYTES);
        write("amd_fidelityfx_loader_xbox.dll", GAME_LOADER_BYTES);
    }
};

}  // namespace mx::installer::testing
