// The stand-in game: a Windows executable laid out like the supported build
// (its headers and its image size are set after linking), that loads the
// runtime in place of its FidelityFX loader through a static import, as the
// real game does, and runs the scenario named on its command line.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "standin/game/scenario.h"

namespace mx::standin {

std::vector<Scenario>& scenarios() {
    static std::vector<Scenario> all;
    return all;
}

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "%#llx", static_cast<unsigned long long>(value));
    return text;
}

double clock_ms() {
    static const double per_ms = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart) / 1000.0;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return static_cast<double>(c.QuadPart) / per_ms;
}

std::string folder_of_exe() {
    wchar_t path[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring wide(path, n);
    wide.resize(wide.find_last_of(L"\\/") + 1);
    std::string narrow;
    for (wchar_t c : wide) narrow.push_back(static_cast<char>(c));
    return narrow;
}

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> run_log_messages(const std::string& log) {
    std::vector<std::string> out;
    for (std::size_t at = 0, end; (end = log.find('\n', at)) != std::string::npos; at = end + 1) {
        std::string line = log.substr(at, end - at);
        std::size_t point = line.find('.');
        out.push_back(point == std::string::npos ? line : line.substr(point + 5));
    }
    return out;
}

}  // namespace mx::standin

namespace {

void print_usage() {
    std::printf("usage: standin-game <scenario> [args]\nscenarios:\n");
    for (const auto& s : mx::standin::scenarios()) std::printf("  %s %s\n", s.name, s.usage);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc < 2) {
        print_usage();
        return 2;
    }
    for (const auto& s : mx::standin::scenarios()) {
        if (std::strcmp(s.name, argv[1]) != 0) continue;
        std::vector<std::string> args(argv + 2, argv + argc);
        mx::standin::Expect expect(s.name);
        s.run(expect, args);
        if (expect.failures() != 0) {
            std::printf("standin-game: %s: %d expectation(s) failed\n", s.name, expect.failures());
            return 1;
        }
        std::printf("standin-game: %s: ok\n", s.name);
        return 0;
    }
    std::printf("standin-game: unknown scenario %s\n", argv[1]);
    print_usage();
    return 2;
}
