#pragma once
// The installer's command line: one operation run directly on the main
// thread, its report lines printed, an exit code; no argument (or one that is
// not --fonts) opens the window instead.
//
//   --status <folder>                 the folder's status line
//   --uninstall <folder>              uninstall
//   --install <folder> [options...]   install; --quarn / --no-quarn (the last
//                                     counts), --holmvik (refused), --no-holmvik
//   --fonts                           the fonts the window would use

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer/fonts.h"
#include "installer/operations.h"

namespace mx::installer {

inline constexpr std::string_view USAGE =
    "--install, --uninstall or --status, then the game folder; after --install's: --holmvik or --no-holmvik, "
    "--quarn or --no-quarn";
inline constexpr std::string_view INSTALL_OPTIONS = "after --install's folder: --holmvik or --no-holmvik, --quarn or --no-quarn";
inline constexpr std::string_view HOLMVIK_REFUSED = "Holmvik is a Linux host: use the Linux installer";

// What the command line reaches out to; tests hand in their own.
struct CommandLineServices {
    FolderOperations operations;
    std::function<Expected<FontSet, std::string>()> fonts;
    // Runs the window until it closes; the toolkit's failure text, if any.
    std::function<std::optional<std::string>()> window;
    // Connects the two print functions to the console the program was started from.
    std::function<void()> attach_console;
    std::function<void(std::string_view line)> print_out;  // a line end is added
    std::function<void(std::string_view line)> print_err;
};
CommandLineServices system_services();

// The arguments after the program's name, as the system split the command line.
int run_installer(std::span<const std::filesystem::path> args, const CommandLineServices& services);

// The --fonts line: each family with its fonts in order of preference.
std::string describe_font_families(const FontSet& fonts);

// Platform side of system_services().
void attach_parent_console();
void print_stdout_line(std::string_view line);
void print_stderr_line(std::string_view line);

}  // namespace mx::installer
