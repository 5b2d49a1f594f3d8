/*
 * Builds the window's font set by trying candidate faces in order and keeping the first whose
 * bytes can be had. load_system_fonts() hands the system's mapper and Fonts folder to
 * load_fonts_from(), which runs load_first_font() once for each kind of face and then arranges the
 * names found into the two families. Only the proportional face is required.
 */
#include "installer/fonts.h"

#include "installer/hash_file_io.h"

namespace mx::installer {

namespace {

// Changes A to Z only, whatever the locale; the bytes of other UTF-8 characters pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::optional<std::vector<std::uint8_t>> read_font_file(const std::filesystem::path& path) {
    auto bytes = read_whole_file(path);
    // The reason is dropped on purpose of the return type: an unreadable file only means the next
    // candidate is tried.
    if (!bytes) return std::nullopt;
    return std::move(bytes.value());
}

std::string join_face_names(std::span<const FontCandidate> candidates) {
    std::string text;
    for (const auto& c : candidates) {
        if (!text.empty()) text += ", ";
        text += c.face_name;
    }
    return text;
}


}  // namespace

bool same_face_name(std::string_view selected, std::string_view wanted) {
    // Equal sizes also keep the index below valid for both names.
    if (selected.size() != wanted.size()) return false;
    for (std::size_t i = 0; i < selected.size(); ++i)
        if (ascii_lower(selected[i]) != ascii_lower(wanted[i])) return false;
    return true;
}

std::filesystem::path fonts_folder_for(const std::optional<std::filesystem::path>& windir,
                                       const std::optional<std::filesystem::path>& system_root) {
    std::filesystem::path windows = windir ? *windir : system_root ? *system_root : "C:\\Windows";
    return windows / "Fonts";
}

std::optional<std::string> load_first_font(const std::filesystem::path& fonts_folder, FontSet& set,
                                           std::span<const FontCandidate> candidates,
                                           const FaceBytes& mapper) {
    for (const auto& candidate : candidates) {
        auto bytes = mapper(candidate.face_name);
        // The Fonts folder only when the system gave nothing for the face.
        if (!bytes) bytes = read_font_file(fonts_folder / candidate.file_name);
        if (!bytes) continue;
        std::string name(candidate.face_name);
        // Keyed by face name, so a face chosen from two lists is stored once, the later load
        // replacing the earlier.
        set.fonts[name] = FontData{std::move(*bytes)};
        return name;
    }
    return std::nullopt;
}

Expected<FontSet, std::string> load_fonts_from(const FaceBytes& mapper, const std::filesystem::path& fonts_folder) {
    FontSet set;
    auto proportional = load_first_font(fonts_folder, set, PROPORTIONAL_FONTS, mapper);
    // Returns before the optional faces are loaded.
    if (!proportional) return "no usable font (looked for " + join_face_names(PROPORTIONAL_FONTS) + ")";
    auto symbol = load_first_font(fonts_folder, set, SYMBOL_FONTS, mapper);
    auto monospace = load_first_font(fonts_folder, set, MONOSPACE_FONTS, mapper);

    // The order of these calls is the fallback order. With all three faces found, proportional
    // holds proportional then symbol, and monospace holds monospace, proportional, symbol. Without
    // a monospace face that family starts with the proportional one, so neither family is ever
    // empty.
    set.proportional.push_back(*proportional);
    if (symbol) set.proportional.push_back(*symbol);
    if (monospace) set.monospace.push_back(*monospace);
    set.monospace.push_back(*proportional);
    if (symbol) set.monospace.push_back(*symbol);
    return set;
}

Expected<FontSet, std::string> load_system_fonts() {
    return load_fonts_from(system_face_bytes, system_fonts_folder());
}


}  // namespace mx::installer
