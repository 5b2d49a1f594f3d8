/*
 * Gets a face's font file from GDI and the Fonts folder from the environment. system_face_bytes()
 * selects the wanted face into a memory device context, checks by name that GDI really chose it,
 * and only then copies its file.
 */
#include <windows.h>

#include <cstdlib>
#include <string>

#include "installer/fonts.h"
#include "installer/wide_text.h"

namespace mx::installer {

namespace {

std::optional<std::filesystem::path> environment_path(const wchar_t* name) {
    const wchar_t* value = _wgetenv(name);
    // An unset variable must stay distinct from a set one, so that fonts_folder_for() moves on to
    // its next choice.
    if (value == nullptr) return std::nullopt;
    return std::filesystem::path(value);
}



// Reads the whole font file of the face the context has selected.
std::optional<std::vector<std::uint8_t>> selected_font_file(HDC dc) {
    // Table 0 at offset 0 means the whole file, and a null buffer asks only for its size.
    DWORD size = GetFontData(dc, 0, 0, nullptr, 0);
    if (size == 0 || size == GDI_ERROR) return std::nullopt;
    std::vector<std::uint8_t> bytes(size);
    // A count other than the announced size means incomplete data, which is dropped.
    if (GetFontData(dc, 0, 0, bytes.data(), size) != size) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> system_face_bytes(std::string_view face_name) {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) return std::nullopt;
    std::wstring wide_name = wide_of(face_name);
    // The height does not matter for the result, since the font file is the same at every size.
    HFONT font = CreateFontW(-16, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                             OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                             DEFAULT_PITCH | FF_DONTCARE, wide_name.c_str());
    if (font == nullptr) {
        DeleteDC(dc);
        return std::nullopt;
    }
    HGDIOBJ previous = SelectObject(dc, font);

    // A missing face is silently replaced by another one; only the selected
    // face's own name tells.
    std::optional<std::vector<std::uint8_t>> bytes;
    // Room for 64 characters and the terminator.
    wchar_t selected[65] = {};
    if (GetTextFaceW(dc, 65, selected) > 0) {
        int length = static_cast<int>(wcsnlen(selected, 64));
        if (same_face_name(utf8_of(std::wstring_view(selected, length > 0 ? static_cast<std::size_t>(length) : 0)), face_name)) bytes = selected_font_file(dc);
    }

    // A font must not be deleted while a context has it selected, so the previous one goes back
    // first.
    SelectObject(dc, previous);
    DeleteObject(font);
    DeleteDC(dc);
    return bytes;
}

std::filesystem::path system_fonts_folder() {
    return fonts_folder_for(environment_path(L"WINDIR"), environment_path(L"SystemRoot"));
}

}  // namespace mx::installer
