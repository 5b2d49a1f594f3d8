#pragma once
// Putting this release into a game folder, or bringing an older install up to
// it: the runtime under the FidelityFX loader's name (the game's own loader
// kept beside it as "_original"), the key-cap icon library, marlinox.ini (the
// defaults, or the user's edits merged into them), and QUARN's keyboard mode
// as the user chose. What stands under the loader's name decides whether it
// reports installed, updated or reinstalled. Every file goes in through
// write_atomic, so a failed write never leaves a half-written file under its
// own name; the install stops at the first failing step and undoes nothing.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer/detect.h"
#include "installer/io_error.h"
#include "installer/past_defaults.h"
#include "installer/quarn_switch.h"

namespace mx::installer {

// What the install does with QUARN: set it up, undo it, or leave it as the
// folder's marlinox.ini has it now.
enum class QuarnChoice : std::uint8_t { Off = 0, On = 1, Keep = 2 };

inline constexpr std::string_view ICON_LIBRARY_NAME = "input_icons_marlinox.gfx";

// Everything of the release that the install writes or compares against;
// tests hand in their own.
struct InstallRelease {
    BuildIdentity identity;
    FileHasher hasher;
    std::function<Expected<std::span<const std::uint8_t>, std::string>()> payload;  // the runtime's bytes
    std::span<const std::uint8_t> icon_library;
    std::string_view default_ini;  // CRLF
    std::span<const DefaultsVersion> past_defaults;
};
// SUPPORTED_BUILD, hash_file, runtime_payload(), ICON_LIBRARY and the
// shipped default texts.
InstallRelease shipped_release();

// Appends one line per step; the result is the failing step's text.
[[nodiscard]] StepError install_into(const std::filesystem::path& folder, QuarnChoice choice,
                                     std::vector<std::string>& lines);
[[nodiscard]] StepError install_into(const std::filesystem::path& folder, QuarnChoice choice,
                                     std::vector<std::string>& lines, const InstallRelease& release);

// amd_fidelityfx_loader_xbox.dll -> amd_fidelityfx_loader_xbox.marlinox-tmp
std::filesystem::path temp_path_for(const std::filesystem::path& target);

// Writes the bytes to temp_path_for(path), flushed to the disk, then moves
// that file over `path`. A temporary file that could not be written stays (it
// is one of the system's own files, which uninstall removes); one that could
// not be moved is deleted.
IoResult<void> write_atomic(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);
IoResult<void> write_atomic(const std::filesystem::path& path, std::string_view bytes);

// "{step}: {error}"
std::string map_step_error(const IoError& error, std::string_view step);

// The whole file as UTF-8 text; text that is not valid UTF-8 is an error.
IoResult<std::string> read_utf8_file(const std::filesystem::path& path);

}  // namespace mx::installer
