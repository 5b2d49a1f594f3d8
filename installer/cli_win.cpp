#include <windows.h>

#include <string>

#include "installer/cli.h"

namespace mx::installer {

namespace {

// A program of the window kind has no console of its own. Output that whoever
// started it redirected (a file, a pipe) is used as it is; otherwise the lines
// go to the console of the parent process, when it has one.
HANDLE console_output = INVALID_HANDLE_VALUE;

bool is_usable(HANDLE handle) {
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) != FILE_TYPE_UNKNOWN;
}

HANDLE output_for(DWORD which) {
    const HANDLE handle = ::GetStdHandle(which);
    return is_usable(handle) ? handle : console_output;
}

void print_line(DWORD which, std::string_view line) {
    const HANDLE handle = output_for(which);
    if (handle == INVALID_HANDLE_VALUE) return;
    std::string text(line);
    text += "\r\n";
    DWORD mode = 0;
    if (::GetConsoleMode(handle, &mode)) {
        // A console shows UTF-16 whatever its code page.
        const int units = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        if (units <= 0) return;
        std::wstring wide(static_cast<std::size_t>(units), L'\0');
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
        DWORD written = 0;
        ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
        return;
    }
    DWORD written = 0;
    ::WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

}  // namespace

void attach_parent_console() {
    if (is_usable(::GetStdHandle(STD_OUTPUT_HANDLE)) && is_usable(::GetStdHandle(STD_ERROR_HANDLE))) return;
    if (console_output != INVALID_HANDLE_VALUE) return;
    ::AttachConsole(ATTACH_PARENT_PROCESS);  // without a parent console the lines go nowhere
    console_output = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
}

void print_stdout_line(std::string_view line) { print_line(STD_OUTPUT_HANDLE, line); }
void print_stderr_line(std::string_view line) { print_line(STD_ERROR_HANDLE, line); }

}  // namespace mx::installer
