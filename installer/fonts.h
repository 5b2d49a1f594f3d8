#pragma once
// The window's fonts, taken from the running Windows system: one
// proportional face for ordinary text, one monospace face for the job log,
// one symbol face as fallback for characters the others lack.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "installer/io_error.h"

namespace mx::installer {

// One font file's bytes as the window's toolkit takes them: face 0, scale 1,
// no offsets.
struct FontData {
    std::vector<std::uint8_t> bytes;
    std::uint32_t face_index = 0;
};

// The fonts by face name, and the two families: font names the toolkit tries
// in turn for every character.
struct FontSet {
    std::map<std::string, FontData> fonts;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
};

// Fails only without any proportional face: "no usable font (looked for {})".
Expected<FontSet, std::string> load_system_fonts();

}  // namespace mx::installer
