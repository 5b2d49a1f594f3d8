#pragma once
// An exception as Windows hands it to a vectored handler: the record, the
// thread's context and the pointers to both.

#include <cstdint>

#include "host/game/guarded_copy.h"

namespace mx::testing {

struct FakeException {
    win::ExceptionRecord record{};
    win::ThreadContext context{};
    win::ExceptionPointers pointers{&record, &context};

    FakeException(win::Dword code, std::uint64_t rip, std::uint64_t dr6 = 0) {
        record.code = code;
        context.rip = rip;
        context.dr6 = dr6;
    }
    FakeException(const FakeException&) = delete;
    FakeException& operator=(const FakeException&) = delete;
};

}  // namespace mx::testing
