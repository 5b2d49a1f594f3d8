/*
 * Converts with two system calls each way: the first measures, the second fills a buffer of that
 * size.
 */
#include <windows.h>

#include "installer/wide_text.h"

namespace mx::installer {

std::wstring wide_of(std::string_view text) {
    // The system call rejects a length of zero, so empty text is answered here.
    if (text.empty()) return {};
    int length = static_cast<int>(text.size());
    int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
    return out;
}

std::string utf8_of(std::wstring_view text) {
    if (text.empty()) return {};
    int length = static_cast<int>(text.size());
    // The length is explicit, so no closing null is counted. A failed measurement gives 0 and thus
    // an empty string.
    int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
    return out;
}

}  // namespace mx::installer
