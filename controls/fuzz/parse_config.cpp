// Any bytes through the bindings-file parser, after the loader's UTF-8
// decoding. Besides not crashing, the parse must stay within the target
// limits whatever the groups ask for.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/panic.h"
#include "base/text.h"
#include "controls/config/grammar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace mx::config;
    if (size > 1024 * 1024) return 0;  // the loader reads at most 1 MiB
    mx::String text = mx::utf8_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
    ParsedConfig parsed = parse_config(text.view());
    for (const ConfigSection& section : parsed.config.sections)
        for (const KeyBinding& binding : section.bindings) MX_ASSERT(binding.targets.size() <= MAX_LIST_TARGETS);
    return 0;
}
