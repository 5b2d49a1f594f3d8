// What compiled C++ may still call without a C runtime or a C++ library:
// the report functions of the header-only standard facilities (with
// exceptions off they would throw; here they end in the panic policy), the
// C abort they fall back on, and the compiler's own traps.

#include <cstddef>

#include "base/panic.h"

extern "C" {

[[noreturn]] void abort() { mx::panic("abort"); }

[[noreturn]] void __cxa_pure_virtual() { mx::panic("pure virtual function called"); }

[[noreturn]] void __cxa_deleted_virtual() { mx::panic("deleted virtual function called"); }

}  // extern "C"

// A class with a virtual destructor references the global delete from its
// deleting destructor; the runtime never deletes through it (its memory comes
// from the process heap), so reaching one is a fault. There is deliberately
// no operator new.
void operator delete(void*) noexcept { mx::panic("operator delete called"); }
void operator delete(void*, std::size_t) noexcept { mx::panic("operator delete called"); }

namespace std {

void __throw_bad_exception() { mx::panic("bad exception"); }
void __throw_bad_alloc() { mx::panic("bad alloc"); }
void __throw_bad_array_new_length() { mx::panic("bad array new length"); }
void __throw_bad_cast() { mx::panic("bad cast"); }
void __throw_bad_typeid() { mx::panic("bad typeid"); }
void __throw_bad_function_call() { mx::panic("bad function call"); }
void __throw_logic_error(const char* what) { mx::panic(what); }
void __throw_domain_error(const char* what) { mx::panic(what); }
void __throw_invalid_argument(const char* what) { mx::panic(what); }
void __throw_length_error(const char* what) { mx::panic(what); }
void __throw_out_of_range(const char* what) { mx::panic(what); }
// The format's arguments are dropped: formatting them would need the C library.
void __throw_out_of_range_fmt(const char* format, ...) { mx::panic(format); }
void __throw_runtime_error(const char* what) { mx::panic(what); }
void __throw_range_error(const char* what) { mx::panic(what); }
void __throw_overflow_error(const char* what) { mx::panic(what); }
void __throw_underflow_error(const char* what) { mx::panic(what); }
void __throw_system_error(int) { mx::panic("system error"); }
void __throw_future_error(int) { mx::panic("future error"); }

}  // namespace std
