#pragma once
// The copy behind guarded reads: a small routine of plain loads whose code
// range the runtime's exception handler knows, so that a fault inside it
// becomes a false result instead of a crash.

#include <cstddef>
#include <cstdint>

#include "host/process/threads.h"
#include "host/win/win_types.h"

extern "C" {
// Copies `length` bytes; true when every byte came. Returns false only by
// way of the exception handler (resume_guarded_copy_fault).
bool MX_WINAPI mx_guarded_copy(void* destination, const void* source, std::size_t length);
// The failure exit: returns false. Ends the range in which a fault is the copy's.
void MX_WINAPI mx_guarded_copy_fail();
}

namespace mx {

namespace win {

// What the runtime's vectored exception handler receives.
struct ExceptionRecord {
    Dword code;
    Dword flags;
    ExceptionRecord* next;
    void* address;
    Dword parameter_count;
    std::uint64_t parameters[15];  // access violations: [0] read 0 / write 1 / execute 8, [1] the address
};

struct ExceptionPointers {
    ExceptionRecord* record;
    ThreadContext* context;
};

constexpr Dword EXCEPTION_SINGLE_STEP = 0x80000004;
constexpr Dword EXCEPTION_ACCESS_VIOLATION = 0xC0000005;
constexpr Dword EXCEPTION_GUARD_PAGE = 0x80000001;
constexpr Dword EXCEPTION_IN_PAGE_ERROR = 0xC0000006;
constexpr std::int32_t EXCEPTION_CONTINUE_EXECUTION = -1;
constexpr std::int32_t EXCEPTION_CONTINUE_SEARCH = 0;

}  // namespace win

// For the exception handler: when the fault (access violation, guard-page
// violation, in-page error) happened inside mx_guarded_copy, puts back a
// guard that the fault consumed, points the context at the failure exit and
// returns true; otherwise leaves everything as it was and returns false.
bool resume_guarded_copy_fault(win::ExceptionPointers* pointers);

}  // namespace mx
