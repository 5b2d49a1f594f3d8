// Any bytes through the bindings-file parser, after the loader's UTF-8
// decoding. Besides not crashing, the parse must stay within the target
// limits whatever the groups ask for, and keep no more problems than its
// record, each within its length.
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
    std::size_t targets = 0;
    for (const ConfigSection& section : parsed.config.sections)
        for (const KeyBinding& binding : section.bindings) {
            MX_ASSERT(binding.targets.size() <= MAX_LIST_TARGETS);
            targets += binding.targets.size();
        }
    MX_ASSERT(targets <= MAX_FILE_TARGETS);
    MX_ASSERT(parsed.problems.size() <= PROBLEM_RECORD_LIMIT && parsed.problems.size() <= parsed.problem_count);
    for (const mx::String& problem : parsed.problems) MX_ASSERT(problem.size() <= PROBLEM_TEXT_LIMIT + 3);
    return 0;
}
