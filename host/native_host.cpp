#include "host/native_host.h"

#include "base/text.h"
#include "host/win_types.h"

namespace mx {

constinit NativeHost NATIVE_HOST;

namespace {

using GetModuleHandleWFn = void*(MX_WINAPI*)(const char16_t*);
using GetProcAddressFn = void*(MX_WINAPI*)(void*, const char*);

}  // namespace

std::uintptr_t find_native_win_fn(std::string_view module, std::string_view name) {
    // The substitutes for the memory and heap functions come with the native
    // host layer's system-call code; until then those names find nothing here.
    if (eq_ignore_ascii_case(module, "user32.dll")) return 0;
    auto get_module_handle =
        reinterpret_cast<GetModuleHandleWFn>(NATIVE_HOST.get_module_handle.load(std::memory_order_relaxed));
    auto get_proc_address =
        reinterpret_cast<GetProcAddressFn>(NATIVE_HOST.get_proc_address.load(std::memory_order_relaxed));
    if (module.size() > 63 || name.size() > 63 || get_module_handle == nullptr || get_proc_address == nullptr)
        return 0;
    char16_t wide[64];
    char narrow[64];
    std::size_t i = 0;
    for (; i < module.size(); ++i) wide[i] = static_cast<unsigned char>(module[i]);
    wide[i] = 0;
    for (i = 0; i < name.size(); ++i) narrow[i] = name[i];
    narrow[i] = 0;
    void* handle = get_module_handle(wide);
    if (handle == nullptr) return 0;
    return reinterpret_cast<std::uintptr_t>(get_proc_address(handle, narrow));
}

}  // namespace mx
