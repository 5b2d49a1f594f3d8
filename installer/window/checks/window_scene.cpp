// The real window in a chosen state, for the checks that run it under a
// virtual display and take screenshots:
//   window_scene idle
//   window_scene busy FOLDER       a Status job that runs until FOLDER/release
//                                  exists, then writes FOLDER/job-finished
//   window_scene installed FOLDER  a folder with this release installed
//   window_scene error FOLDER      a folder that cannot be read
//   window_scene fonts             no window: prints the chosen fonts as
//                                  --fonts does
// The stand-in operations touch nothing but FOLDER.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "installer/cli.h"
#include "installer/fonts.h"
#include "installer/window/window.h"

namespace fs = std::filesystem;
using namespace mx::installer;

namespace {

IoResult<FolderStatus> empty_status(const fs::path&) { return FolderStatus{}; }

std::optional<std::string> no_install(const fs::path&, QuarnChoice, std::vector<std::string>& lines) {
    lines.push_back("the stand-in installs nothing");
    return std::string("installing: not in this check");
}

std::optional<std::string> no_uninstall(const fs::path&, const std::optional<fs::path>&,
                                        std::vector<std::string>& lines) {
    lines.push_back("the stand-in uninstalls nothing");
    return std::string("uninstalling: not in this check");
}

FolderOperations stand_in_operations() {
    return FolderOperations{
        .detect = empty_status,
        .install = no_install,
        .uninstall = no_uninstall,
        .find_holmvik_config = [] { return std::optional<fs::path>(); },
    };
}

// Like a job in the middle of a long copy: it finishes only when told to
// (or after ten minutes, well past any check's time limit).
IoResult<FolderStatus> slow_status(const fs::path& folder) {
    for (int i = 0; i < 12000 && !fs::exists(folder / "release"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ofstream(folder / "job-finished") << "finished\n";
    return FolderStatus{};
}

IoResult<FolderStatus> installed_status(const fs::path& folder) {
    FolderStatus status;
    status.game_exe = folder / "Game.exe";
    status.loader = DllState::OursCurrent;
    status.loader_original_ok = true;
    status.quarn_on = true;
    status.own_files = {folder / "input_icons_marlinox.gfx", folder / "marlinox.ini"};
    status.patched_copies = {folder / "Game_marlinox.exe"};
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene = argc > 1 ? argv[1] : "";
    WindowOptions options;
    options.operations = stand_in_operations();
    auto run = [](WindowOptions options) {
        auto failure = run_installer_window(std::move(options));
        if (!failure) return 0;
        std::fprintf(stderr, "Error: %s\n", failure->c_str());
        return 1;
    };
    if (scene == "idle") return run(std::move(options));
    if (scene == "fonts") {
        auto fonts = load_system_fonts();
        if (!fonts) {
            std::fprintf(stderr, "error: %s\n", fonts.error().c_str());
            return 0;
        }
        std::printf("%s\n", describe_font_families(fonts.value()).c_str());
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: window_scene idle | busy|installed|error FOLDER\n");
        return 2;
    }
    options.folder = argv[2];
    options.first_job = JobKind::Status;
    if (scene == "busy") {
        options.operations.detect = slow_status;
    } else if (scene == "installed") {
        options.operations.detect = installed_status;
    } else if (scene == "error") {
        options.operations.detect = [](const fs::path& folder) { return detect_folder(folder); };
        options.folder = (fs::path(argv[2]) / "missing").string();
    } else {
        std::fprintf(stderr, "unknown scene %s\n", scene.c_str());
        return 2;
    }
    return run(std::move(options));
}
