#pragma once
// The [options] lines of marlinox.ini: one key and its value into the Config
// being built.

#include <string_view>

#include "base/result.h"
#include "controls/config/model.h"

namespace mx::config {

// Sets what `key` names from `value` (the trimmed text after "="). A bad
// value leaves the field as it was and gives the error text; the list
// options keybind, rebind and rebind_copy keep the words before the bad one.
Result<void> apply_option(Config& config, std::string_view key, std::string_view value);

}  // namespace mx::config
