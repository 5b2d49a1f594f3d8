#pragma once
// UTF-8 <-> UTF-16 for the Windows calls of the installer (Windows build only).

#include <string>
#include <string_view>

namespace mx::installer {

std::wstring wide_of(std::string_view text);
std::string utf8_of(std::wstring_view text);

}  // namespace mx::installer
