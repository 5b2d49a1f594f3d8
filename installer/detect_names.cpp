/*
 * Classifies folder entries by name and turns native file names into UTF-8 text for display. Names
 * are either bytes or UTF-16 units depending on the platform, so the conversion and the sort key
 * each have two forms. Suffix and prefix tests fold ASCII letters only, which keeps them
 * independent of the locale. Conversion is lossy for malformed names, so its text serves for
 * showing and matching, while the path itself remains the way to reach the file.
 */
#include "installer/detect_names.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

namespace mx::installer {

namespace {

using NativeString = std::filesystem::path::string_type;
using NativeView = std::basic_string_view<std::filesystem::path::value_type>;

// Picks the shortest form for the code point and splits it into 6-bit groups from the top: U+20AC
// gives 0xE2, 0x82, 0xAC. The caller must not pass a surrogate, since none is filtered here.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

constexpr char32_t REPLACEMENT = 0xFFFD;

#if !defined(_WIN32)
// Bytes as UTF-8; each maximal invalid piece becomes one U+FFFD.
std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto b0 = static_cast<unsigned char>(bytes[i]);
        if (b0 < 0x80) {
            out += static_cast<char>(b0);
            ++i;
            continue;
        }
        std::size_t need;
        unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            need = 1;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            need = 2;
            // A smaller second byte would encode a value that fits in two bytes, which UTF-8
            // forbids; the 0xF0 case below does the same for three.
            if (b0 == 0xE0) low = 0xA0;
            if (b0 == 0xED) high = 0x9F;  // no surrogates
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            need = 3;
            if (b0 == 0xF0) low = 0x90;
            // Keeps the result at or below U+10FFFF, the last code point.
            if (b0 == 0xF4) high = 0x8F;
        } else {
            // Stray continuation bytes, 0xC0, 0xC1 and 0xF5 upwards cannot start a sequence, so
            // one byte is replaced and decoding resumes at the next.
            append_utf8(out, REPLACEMENT);
            ++i;
            continue;
        }
        // Counts the bytes accepted so far, the first included. The byte that breaks a sequence is
        // not counted and is decoded afresh: 0xE2 0x82 0x41 gives one U+FFFD and then "A".
        std::size_t taken = 1;
        bool ok = true;
        for (std::size_t k = 0; k < need; ++k) {
            if (i + taken >= bytes.size()) {
                ok = false;
                break;
            }
            auto b = static_cast<unsigned char>(bytes[i + taken]);
            unsigned char lo = k == 0 ? low : 0x80, hi = k == 0 ? high : 0xBF;
            if (b < lo || b > hi) {
                ok = false;
                break;
            }
            ++taken;
        }
        if (ok)
            out.append(bytes.substr(i, taken));
        else
            append_utf8(out, REPLACEMENT);
        i += taken;
    }
    return out;
}
#else
// UTF-16 as UTF-8; an unpaired surrogate becomes U+FFFD.
std::string lossy_utf8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] <= 0xDFFF) {
            // Each half carries 10 bits: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            // The extra increment skips the second half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = REPLACEMENT;
        }
        append_utf8(out, c);
    }
    return out;
}
#endif

std::string native_to_text(NativeView native) {
#if defined(_WIN32)
    // wchar_t and char16_t are distinct types even where both have 16 bits, so the units are
    // copied rather than viewed.
    std::u16string units(native.begin(), native.end());
    return lossy_utf8(std::u16string_view(units));
#else
    return lossy_utf8(native);
#endif
}

template <class Char>
Char ascii_lower(Char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<Char>(c - 'A' + 'a') : c;
}

// Only the first text is lowered, so the second must already be in lower case.
template <class Char>
bool ascii_equal_ignoring_case(std::basic_string_view<Char> a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](Char x, char y) { return ascii_lower(x) == static_cast<Char>(y); });
}

std::string lower_ascii(std::string text) {
    for (char& c : text) c = ascii_lower(c);
    return text;
}

// The position of the "." that starts the extension, or npos when the name has none.
std::size_t extension_dot(NativeView name) {
    if (name.size() == 2 && name[0] == '.' && name[1] == '.') return NativeView::npos;
    std::size_t dot = name.rfind('.');
    // A leading dot belongs to the name, so ".exe" has no extension, while "a.b.exe" is split at
    // its last dot.
    if (dot == 0) return NativeView::npos;
    return dot;
}

// Returns a copy because filename() makes a temporary path. Callers that take a view must keep
// this string alive.
NativeString file_name_native(const std::filesystem::path& path) {
    return path.filename().native();
}

// Code point order for the system's file-name units: plain byte order on
// POSIX; on Windows UTF-16 units with surrogates moved above U+FFFF's range.
auto order_key(std::filesystem::path::value_type unit) {
    if constexpr (std::is_same_v<std::filesystem::path::value_type, char>) {
        return static_cast<unsigned char>(unit);
    } else {
        auto u = static_cast<std::uint32_t>(static_cast<std::uint16_t>(unit));
        // Raw units would put surrogate pairs below U+E000 to U+FFFF, though they stand for higher
        // code points. Here 0xD83D becomes 0xF83D and 0xFFFF becomes 0xF7FF, so the pair sorts
        // last.
        if (u >= 0xD800 && u <= 0xDFFF) return u + 0x2000;
        if (u >= 0xE000) return u - 0x800;
        return u;
    }
}

}  // namespace

std::string display_file_name(const std::filesystem::path& path) {
    return native_to_text(file_name_native(path));
}

std::string display_path(const std::filesystem::path& path) { return native_to_text(path.native()); }

// Compares the file names alone, ignoring the folders, and is case-sensitive: "Z.exe" comes before
// "a.exe".
bool file_name_before(const std::filesystem::path& a, const std::filesystem::path& b) {
    NativeString x = file_name_native(a), y = file_name_native(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](auto p, auto q) {
        return order_key(p) < order_key(q);
    });
}

bool is_exe_file(const FolderEntry& entry) {
    NativeString name = file_name_native(entry.path);
    std::size_t dot = extension_dot(name);
    if (dot == NativeView::npos) return false;
    if (!ascii_equal_ignoring_case(NativeView(name).substr(dot + 1), "exe")) return false;
    return entry.regular_file;
}

// "Marlinox.INI" counts, but "game_marlinox.exe" does not, as the name must start with the word;
// is_patched_copy catches that one. A directory never counts.
bool is_own_file(const FolderEntry& entry) {
    std::string name = lower_ascii(display_file_name(entry.path));
    std::string_view view = name;
    bool own = view.starts_with("marlinox") || view.starts_with("input_icons_marlinox") ||
               view.ends_with(".marlinox-tmp");
    return own && entry.regular_file;
}

bool is_patched_copy(const std::filesystem::path& path) {
    NativeString name = file_name_native(path);
    std::size_t dot = extension_dot(name);
    // Without an extension dot is npos and the stem is the whole name. "Game_Marlinox.exe"
    // matches, but "game_marlinox.old.exe" does not, because its stem ends in ".old".
    NativeView stem = NativeView(name).substr(0, dot);
    std::string text = lower_ascii(native_to_text(stem));
    return std::string_view(text).ends_with("_marlinox");
}

}  // namespace mx::installer
