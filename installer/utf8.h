#pragma once
// UTF-8 as the installer reads the files it edits.

#include <string_view>

namespace mx::installer {

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view s);

}  // namespace mx::installer
