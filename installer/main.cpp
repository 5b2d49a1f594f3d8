// marlinox-installer: the window, or one operation from the command line.
#include <filesystem>
#include <vector>

#include "installer/cli.h"
#include "installer/window/window.h"

#if defined(_WIN32)
// Wide arguments: a folder name is taken as the system gives it, whatever
// the code page.
int wmain(int argc, wchar_t** argv) {
#else
int main(int argc, char** argv) {
#endif
    std::vector<std::filesystem::path> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    auto services = mx::installer::system_services();
    services.window = [] { return mx::installer::run_installer_window(); };
    return mx::installer::run_installer(args, services);
}
