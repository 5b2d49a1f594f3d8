#pragma once
// The process environment.

#include <optional>
#include <string_view>

#include "base/vec.h"

namespace mx {

// The variable's value as UTF-16 units (no NUL); none when it is missing,
// empty, longer than 0x8000 units or GetEnvironmentVariableW is not bound.
std::optional<Vec<char16_t>> get_env_var(std::string_view name);

}  // namespace mx
