#pragma once
// The runtime's start: the entry point's build check and the one-time start
// sequence that binds the system functions, opens marlinox.log and finds the
// game folder.

#include <atomic>
#include <cstdint>

#include "host/win/win_types.h"

extern "C" {
// Where the game image's import directory lies: RVA in the low half, size in
// the high half. Read once by marlinox_start.
extern std::uint64_t MARLINOX_IMPORT_DIR;
void MX_WINAPI marlinox_start(std::uintptr_t image);
}

namespace mx {

// The supported build: "MZ", its TimeDateStamp and its SizeOfImage.
bool is_supported_image(std::uintptr_t image);

// One of the first min(NumberOfSections, 96) sections is named ".mlnox...":
// the image already carries the runtime.
bool carries_runtime_marker(std::uintptr_t image);

using GetModuleHandleWFn = void*(MX_WINAPI*)(const char16_t* name);

// The entry point's tests after the process-attach check: the native host
// with a runtime in vcruntime140_1.dll's place, an unsupported build, or the
// runtime marker refuse. True when the runtime should start.
bool entry_should_start(std::uintptr_t image, GetModuleHandleWFn get_module_handle);

// The entry point's work on process attach: the checks, then the start.
void on_process_attach(GetModuleHandleWFn get_module_handle);

// True under the native host: a process environment block without loader data.
bool under_native_host();

}  // namespace mx
