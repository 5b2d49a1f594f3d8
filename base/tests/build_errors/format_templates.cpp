// Compiled (not linked) once per MX_CASE by the build's tests: every case but
// `fine` must fail to compile, naming what is wrong with its template.
#include "base/format.h"

namespace {

// A forwarding function, as the logs have: its callers' templates are checked.
template <class... Args>
std::size_t note(mx::FormatString<Args...> templ, const Args&... args) {
    char line[64];
    return mx::format_to(line, templ, args...);
}

[[maybe_unused]] void use() {
    const int count = 3;
    const float ratio = 0.5f;
    const char* name = "JUMP";
#if defined(MX_CASE_fine)
    note("{} of {}: {:.2} {:>8} {:#x} {:?}", count, 4u, ratio, name, 0x10u, name);
    note("{{literal}} braces");
    (void)mx::format(mx::runtime_format("{} {} {}"), count);
#elif defined(MX_CASE_placeholder_without_argument)
    note("{} of {}", count);
#elif defined(MX_CASE_argument_without_placeholder)
    (void)mx::format("{}", count, ratio);
#elif defined(MX_CASE_literal_without_its_argument)
    note("windows: {} not found");
#elif defined(MX_CASE_hex_of_a_float)
    note("{:x}", ratio);
#elif defined(MX_CASE_precision_of_an_integer)
    note("{:.2}", count);
#elif defined(MX_CASE_sign_of_a_text)
    note("{:+}", name);
#elif defined(MX_CASE_lone_brace)
    note("a } b");
#elif defined(MX_CASE_unclosed_placeholder)
    note("{:>8", count);
#elif defined(MX_CASE_malformed_placeholder)
    note("{:q}", count);
#elif defined(MX_CASE_index_beyond_the_arguments)
    note("{0} {2}", count, ratio);
#endif
}

}  // namespace
