// Writes the installer's default marlinox.ini, byte for byte, into the file
// named by its argument: what a fresh install must leave in the game folder.
#include <cstdio>

#include "installer/past_defaults.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) return 1;
    const std::string_view text = mx::installer::current_default_ini();
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
