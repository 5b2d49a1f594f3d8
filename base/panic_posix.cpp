/*
 * Writes the panic to stderr and aborts; the message goes out by length because a string_view need
 * not end in NUL.
 */
#include <cstdio>
#include <cstdlib>

#include "base/panic.h"

namespace mx {

void default_panic(const PanicInfo& info) {
    std::fprintf(stderr, "panicked at %s:%u:%u:\n%.*s\n", info.where.file_name(),
                 static_cast<unsigned>(info.where.line()), static_cast<unsigned>(info.where.column()),
                 static_cast<int>(info.message.size()), info.message.data());
    std::abort();
}

}  // namespace mx
