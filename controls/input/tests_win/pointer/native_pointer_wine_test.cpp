// The pointer reader as PE code under Wine, forced into native-host mode (the
// process environment block without loader data): it attaches to the libX11
// Wine's own X driver loaded, logs its MOUSE line and counts motion that
// xdotool makes on the display.

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "controls/input/native_pointer_stage.h"
#include "host/native/bridge.h"
#include "host/native/libc.h"
#include "host/native/pointer.h"
#include "host/process/heap.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/native/native_start.h"
#include "host/win/win_fns.h"

extern "C" __declspec(dllimport) void* __stdcall GetModuleHandleW(const wchar_t* name);
extern "C" __declspec(dllimport) void* __stdcall CreateWindowExW(unsigned long style_ex, const wchar_t* class_name,
                                                                  const wchar_t* title, unsigned long style, int x,
                                                                  int y, int width, int height, void* parent,
                                                                  void* menu, void* instance, void* parameter);
extern "C" __declspec(dllimport) void __stdcall Sleep(unsigned long ms);

namespace mx::controls {
namespace {

constexpr int RTLD_NOW = 2;
constexpr int RTLD_NOLOAD = 4;
constexpr unsigned long WS_VISIBLE_OVERLAPPED = 0x10CF0000;
using SystemFn = int(MX_SYSV*)(const char* command);

TEST(PointerUnderWine, listens_on_wines_own_libx11_and_counts_xdotool_motion) {
    // Wine's X driver comes in with the first window.
    ASSERT_NE(CreateWindowExW(0, L"STATIC", L"mx", WS_VISIBLE_OVERLAPPED, 0, 0, 200, 200, nullptr, nullptr, nullptr,
                              nullptr),
              nullptr);
    std::vector<unsigned char> peb(0x100, 0);  // no loader data
    auto image = reinterpret_cast<std::uintptr_t>(GetModuleHandleW(nullptr));
    reset_native_host_for_test();
    set_import_directory_override(0, 0);
    set_process_peb_for_test(reinterpret_cast<std::uintptr_t>(peb.data()));
    ASSERT_TRUE(start_native_host(image).native());
    bind_required_win_fns(image);
    ASSERT_NE(native::host_dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD), nullptr) << "Wine's X driver has no libX11";

    install_heap_allocator();  // the runtime's containers on the host's heap, as at start

    controls::RunLog log;
    const controls::Step step{0, image};
    controls::start_native_pointer(step, log);
    EXPECT_NE(log.buffer.view().find("MOUSE listening: X11 raw events"), std::string_view::npos) << log.buffer.view();

    void* libc = native::host_dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    auto system = reinterpret_cast<SystemFn>(native::host_dlsym(libc, "system"));
    ASSERT_NE(system, nullptr);
    ASSERT_EQ(system("xdotool mousemove_relative -- 6 4"), 0);
    for (int i = 0; i < 500 && NATIVE_POINTER.events.load() == 0; ++i) {
        controls::pump_native_pointer();
        Sleep(10);
    }
    EXPECT_GE(NATIVE_POINTER.events.load(), 1u);
    set_process_peb_for_test(0);
}

}  // namespace
}  // namespace mx::controls
