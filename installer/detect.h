#pragma once
// What a game folder holds, read once before every operation: the supported
// game executable (known by digest, never by name), what stands under the
// FidelityFX loader's name and under vcruntime140_1.dll (where a Linux
// installer puts the runtime), the game's copies of both under their
// "_original" names, marlinox.ini's `quarn` option, older patched copies of
// the game, and the files that belong to the system. Nothing on disk changes.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/dll_identity.h"
#include "installer/io_error.h"
#include "installer/supported_build.h"

namespace mx::installer {

inline constexpr std::string_view LOADER_DLL_NAME = "amd_fidelityfx_loader_xbox.dll";
inline constexpr std::string_view LOADER_ORIGINAL_NAME = "amd_fidelityfx_loader_xbox_original.dll";
inline constexpr std::string_view VCRUNTIME_DLL_NAME = "vcruntime140_1.dll";
inline constexpr std::string_view VCRUNTIME_ORIGINAL_NAME = "vcruntime140_1_original.dll";
inline constexpr std::string_view BINDINGS_FILE_NAME = "marlinox.ini";

// An executable that could not be read while looking for the game (another
// program holds it open, for example a crash reporter).
struct UnreadableExe {
    std::filesystem::path path;
    IoError error;
};

// Every path is the folder joined with an entry's file name; lists are in
// listing order (file_name_before).
struct FolderStatus {
    std::vector<std::filesystem::path> patched_copies;  // never taken for the game
    std::vector<std::filesystem::path> own_files;
    std::optional<std::filesystem::path> game_exe;
    bool loader_original_ok = false;     // the game's loader lies under its _original name
    bool vcruntime_original_ok = false;  // the game's vcruntime lies under its _original name
    bool quarn_on = false;               // marlinox.ini says quarn = on (its lines read as the runtime reads them)
    DllState loader = DllState::Missing;
    DllState vcruntime = DllState::Missing;
    // Executables before the game in listing order that could not be read;
    // when no game was found, detection fails with the first one's error.
    std::vector<UnreadableExe> unreadable_exes;
};

// The digest text of a file (hash_file); tests hand in their own.
using FileHasher = std::function<IoResult<std::string>(const std::filesystem::path&)>;

// With the shipped identity and hash_file.
IoResult<FolderStatus> detect_folder(const std::filesystem::path& folder);
// Fails when the folder cannot be listed, when no game was found and some
// executable could not be read, and when the loader or vcruntime140_1.dll
// exists but cannot be read. The _original files and marlinox.ini never fail
// it: they count as absent, not the game's, or off.
IoResult<FolderStatus> detect_folder(const std::filesystem::path& folder,
                                     const BuildIdentity& identity, const FileHasher& hasher);

}  // namespace mx::installer
