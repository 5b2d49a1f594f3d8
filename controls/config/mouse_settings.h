#pragma once
// The [mouse] lines of marlinox.ini: one key and its value into the Config
// being built.

#include <string_view>

#include "base/result.h"
#include "controls/config/model.h"

namespace mx::config {

// Sets what `key` names from `value` (the trimmed text after "="). A bad
// value leaves the setting as it was and gives the error text.
Result<void> apply_mouse_setting(Config& config, std::string_view key, std::string_view value);

}  // namespace mx::config
