#pragma once
// Taking the system out of a game folder: the game's own FidelityFX loader
// back under its name, the game's own vcruntime140_1.dll back where a Linux
// installer put the runtime (and that installer's Holmvik edits undone),
// QUARN's keyboard-mode line restored, and the system's files and older
// patched copies of the game deleted. A DLL of the game is put back only when
// its digest proves it the game's own; otherwise the runtime stays, so the game
// keeps a working file. A failing step is reported and the next one follows;
// the result is the first failure.

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "installer/detect.h"
#include "installer/quarn_switch.h"

namespace mx::installer {

// Appends one line per step, "failed: {}" for each failure.
[[nodiscard]] StepError uninstall_from(const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& holmvik_config,
                                       std::vector<std::string>& lines);

// The same against a given identity, never deleting the files in `keep`:
// the running installer and the runtime file beside it, which look like the
// system's own files when the release was unpacked into the game folder.
[[nodiscard]] StepError uninstall_from(const std::filesystem::path& folder,
                                       const std::optional<std::filesystem::path>& holmvik_config,
                                       std::vector<std::string>& lines, const BuildIdentity& identity,
                                       const FileHasher& hasher, std::span<const std::filesystem::path> keep);

// The running installer's executable and the marlinox.dll beside it; empty
// when the system cannot name the executable.
std::vector<std::filesystem::path> installer_own_files();

}  // namespace mx::installer
