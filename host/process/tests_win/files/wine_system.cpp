/*
 * Turns UTF-16 strings and integers into Win32 calls and hands back a bool, a string, an address
 * or an opaque pointer. The one piece of shared state is g_save_plan, which links
 * create_file_saving_meanwhile to the CreateFileW replacement whose address it returns. That
 * replacement opens the file for its caller, runs save_over on the same path before returning the
 * handle, and records the outcome in the caller's plan.
 */
#include "host/process/tests_win/files/wine_system.h"

#include <windows.h>

namespace mx::wine {
namespace {

// wchar_t is 16 bits on Windows, so the units need no conversion. The pointer lasts only as long
// as `s` is alive and unchanged.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// Borrowed and read without a lock: the plan must outlive every open made while it is set.
SaveWhileOpen* g_save_plan = nullptr;

bool save_over(const std::wstring& path, const SaveWhileOpen& plan) {
    const std::wstring fresh = path + L".new", old = path + L".old";
    HANDLE file = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    WriteFile(file, plan.text.data(), static_cast<DWORD>(plan.text.size()), &written, nullptr);
    // The new file was opened with no sharing, so it must be closed before it can be moved or
    // swapped in.
    CloseHandle(file);
    switch (plan.kind) {
        case SaveKind::MoveOverIt:
            return MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        case SaveKind::Replaced:
            return ReplaceFileW(path.c_str(), fresh.c_str(), nullptr, 0, nullptr, nullptr) != 0;
        case SaveKind::RenamePair:
            // The first move frees the name, so the second needs no replace flag, and it is
            // skipped when the first is refused. For shared.ini, the old text ends up in
            // shared.ini.old, which stays behind for the caller to delete.
            return MoveFileExW(path.c_str(), old.c_str(), MOVEFILE_REPLACE_EXISTING) != 0 &&
                   MoveFileExW(fresh.c_str(), path.c_str(), 0) != 0;
    }
    return false;
}

HANDLE WINAPI create_file_then_save(const wchar_t* path, DWORD access, DWORD share, SECURITY_ATTRIBUTES* security,
                                    DWORD disposition, DWORD flags, HANDLE model) {
    HANDLE file = CreateFileW(path, access, share, security, disposition, flags, model);
    // Opens that create a file trigger no save. save_over calls the system's CreateFileW directly,
    // so it never comes back through here.
    if (file != INVALID_HANDLE_VALUE && disposition == OPEN_EXISTING && g_save_plan != nullptr) {
        ++g_save_plan->saves;
        if (!save_over(path, *g_save_plan)) {
            ++g_save_plan->refused;
            g_save_plan->last_error = GetLastError();
        }
    }
    return file;
}

}  // namespace

std::u16string exe_folder() {
    wchar_t buffer[520];
    DWORD n = GetModuleFileNameW(nullptr, buffer, 520);
    std::u16string path(reinterpret_cast<const char16_t*>(buffer), n);
    // Keeps the last separator. Without one, npos + 1 wraps to 0 and the result is empty.
    return path.substr(0, path.find_last_of(u"\\/") + 1);
}

std::string read_text(const std::u16string& path) {
    HANDLE file = CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "<missing>";
    std::string text;
    char chunk[4096];
    // ReadFile reports the end of a file as success with zero bytes, hence the two loop
    // conditions.
    DWORD got = 0;
    while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) text.append(chunk, got);
    CloseHandle(file);
    return text;
}

bool write_text(const std::u16string& path, const std::string& text) {
    HANDLE file = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    BOOL ok = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(file);
    return ok && written == text.size();
}

bool exists(const std::u16string& path) { return GetFileAttributesW(w(path)) != INVALID_FILE_ATTRIBUTES; }
void remove_file(const std::u16string& path) { DeleteFileW(w(path)); }
void make_folder(const std::u16string& path) { CreateDirectoryW(w(path), nullptr); }
// FALSE lets the copy overwrite an existing target.
bool copy_file(const std::u16string& from, const std::u16string& to) { return CopyFileW(w(from), w(to), FALSE); }
void* load_module(const std::u16string& path) { return LoadLibraryW(w(path)); }
void free_module(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
bool set_current_directory(const std::u16string& path) { return SetCurrentDirectoryW(w(path)); }
bool set_environment(const std::u16string& name, const std::u16string& value) {
    return SetEnvironmentVariableW(w(name), w(value));
}
void sleep_ms(unsigned ms) { Sleep(ms); }
// Compares text only: a slash and a backslash, or a missing final separator, make two paths
// differ.
bool same_path(const std::u16string& a, const std::u16string& b) { return _wcsicmp(w(a), w(b)) == 0; }
std::uintptr_t process_image() { return reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr)); }
std::uintptr_t kernel32_export(const std::string& name) {
    return reinterpret_cast<std::uintptr_t>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name.c_str()));
}

void* hold_open(const std::u16string& path) {
    HANDLE file = CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    // A failed open gives INVALID_HANDLE_VALUE, which is not null, so it is mapped for callers
    // that test for null.
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}
void let_go(void* held) { CloseHandle(static_cast<HANDLE>(held)); }

std::uint32_t move_over(const std::u16string& from, const std::u16string& to) {
    return MoveFileExW(w(from), w(to), MOVEFILE_REPLACE_EXISTING) != 0 ? 0 : GetLastError();
}

std::uintptr_t create_file_saving_meanwhile(SaveWhileOpen* plan) {
    g_save_plan = plan;
    return reinterpret_cast<std::uintptr_t>(&create_file_then_save);
}

}  // namespace mx::wine
