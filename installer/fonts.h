#pragma once
// The window's fonts, taken from the running Windows system instead of files
// of our own: one proportional face for ordinary text, one symbol face as the
// fallback for characters the others lack, one monospace face for the job
// log. Each face comes from the system's font mapper, else from its file in
// the Windows Fonts folder. Font files are not parsed here; the GUI toolkit
// reads them.

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "installer/io_error.h"

namespace mx::installer {

struct FontCandidate {
    std::string_view face_name;  // as Windows names the installed face
    std::string_view file_name;  // its file in the Fonts folder
};

// Tried in this order within each list.
inline constexpr std::array<FontCandidate, 4> PROPORTIONAL_FONTS{{
    {"Segoe UI", "segoeui.ttf"},
    {"Tahoma", "tahoma.ttf"},
    {"Arial", "arial.ttf"},
    {"Verdana", "verdana.ttf"},
}};
inline constexpr std::array<FontCandidate, 1> SYMBOL_FONTS{{
    {"Segoe UI Symbol", "seguisym.ttf"},
}};
inline constexpr std::array<FontCandidate, 3> MONOSPACE_FONTS{{
    {"Consolas", "consola.ttf"},
    {"Courier New", "cour.ttf"},
    {"Lucida Console", "lucon.ttf"},
}};

// One font as the toolkit takes it: the whole file, face 0, no adjustments.
struct FontData {
    std::vector<std::uint8_t> bytes;
    int face_index = 0;
    float scale = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
};

// Fonts by face name, and two families: the names the toolkit tries in turn
// for every character.
struct FontSet {
    std::map<std::string, FontData> fonts;
    std::vector<std::string> proportional;
    std::vector<std::string> monospace;
};

// The system's font mapper: the whole font file of an installed face, or
// nothing when the face is not installed (the mapper's substitute, whose
// name differs, does not count).
using FaceBytes = std::function<std::optional<std::vector<std::uint8_t>>(std::string_view face_name)>;

// The mapper's check of the face it selected: same length, and equal letter
// by letter in any ASCII letter case.
bool same_face_name(std::string_view selected, std::string_view wanted);

// GDI on Windows; the host build has no mapper and answers nothing.
std::optional<std::vector<std::uint8_t>> system_face_bytes(std::string_view face_name);

// The Windows folder is WINDIR, else SystemRoot, else "C:\Windows"; nothing
// means unset.
std::filesystem::path fonts_folder_for(const std::optional<std::filesystem::path>& windir,
                                       const std::optional<std::filesystem::path>& system_root);
// The same from this process's environment.
std::filesystem::path system_fonts_folder();

// Adds the first candidate that yields bytes (from the mapper, else from its
// file in fonts_folder) to set.fonts and returns its face name.
std::optional<std::string> load_first_font(const std::filesystem::path& fonts_folder, FontSet& set,
                                           std::span<const FontCandidate> candidates,
                                           const FaceBytes& mapper);

// Fails with "no usable font (looked for Segoe UI, Tahoma, Arial, Verdana)"
// when no proportional face is there; a missing symbol or monospace face only
// shortens the families.
Expected<FontSet, std::string> load_fonts_from(const FaceBytes& mapper, const std::filesystem::path& fonts_folder);
// With the system's mapper and Fonts folder.
Expected<FontSet, std::string> load_system_fonts();

}  // namespace mx::installer
