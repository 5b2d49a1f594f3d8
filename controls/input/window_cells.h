/*
 * Describes the part of the Win32 API needed to read raw mouse input and to replace a window's
 * procedure. A caller takes a cell of WINDOW_CELLS, turns it into a callable pointer with bound
 * and the matching Fn type, and tests that pointer for null before the call. Only the caller's
 * choice of type links a cell to its signature, so the two must be kept in step by hand. The
 * structs go to and from the system as raw memory, which is why their 64-bit sizes are checked at
 * compile time.
 */
#pragma once
// The Windows functions of the raw-input thread, the game-window procedure
// and its installation, with the records they pass. Each cell binds on first
// use; tests point a cell at a fake by storing its address.

#include <cstdint>

#include "host/win/win_fns.h"
#include "host/win/win_types.h"

namespace mx::controls {
namespace win_window {

using LParam = std::int64_t;
using WParam = std::uint64_t;
using LResult = std::int64_t;
using WindowProc = LResult(MX_WINAPI*)(win::Handle window, std::uint32_t message, WParam wparam, LParam lparam);

// WNDCLASSEXW.
struct WindowClass {
    // Must hold the struct's own size before RegisterClassExW is called, or the registration
    // fails.
    std::uint32_t size;  // 80
    std::uint32_t style;
    WindowProc procedure;
    std::int32_t class_extra;
    std::int32_t window_extra;
    win::Handle instance;
    win::Handle icon;
    win::Handle cursor;
    win::Handle background;
    const char16_t* menu_name;
    const char16_t* class_name;
    win::Handle small_icon;
};
// Two 4-byte fields, the 8-byte procedure, two 4-byte fields and seven 8-byte ones: 8 + 8 + 8 + 56
// = 80, with no padding.
static_assert(sizeof(WindowClass) == 80);

// MSG.
struct Message {
    win::Handle window;
    std::uint32_t message;
    WParam wparam;
    LParam lparam;
    std::uint32_t time;
    std::int32_t x;
    std::int32_t y;
    std::uint32_t priv;
};
// Four bytes of padding after message put wparam at 16 and lparam at 24; the four 4-byte fields
// from 32 on end at 48.
static_assert(sizeof(Message) == 48);

// RAWINPUTDEVICE.
struct RawInputDevice {
    std::uint16_t usage_page;
    std::uint16_t usage;
    std::uint32_t flags;
    // RIDEV_INPUTSINK requires a window here, as input that arrives without focus needs a named
    // receiver.
    win::Handle target;
};
static_assert(sizeof(RawInputDevice) == 16);

// The parts of RAWINPUT (header, then RAWMOUSE) the reader looks at, as byte
// offsets into the record.
constexpr std::uint32_t RAW_HEADER_SIZE = 24;
// 24 bytes of header and 24 of RAWMOUSE. A record of another device type can have another size.
constexpr std::uint32_t RAW_MOUSE_RECORD_SIZE = 48;
constexpr std::uint32_t RAW_OFFSET_TYPE = 0;
constexpr std::uint32_t RAW_OFFSET_MOUSE_FLAGS = 24;
// At 28, not 26: the flags share a union with a 4-byte integer, so two bytes of padding follow the
// 2-byte mouse flags at 24.
constexpr std::uint32_t RAW_OFFSET_BUTTON_FLAGS = 28;
// A signed 32-bit movement since the last report, unless MOUSE_MOVE_ABSOLUTE is set in the mouse
// flags; then it is a position and must not be added up as motion.
constexpr std::uint32_t RAW_OFFSET_LAST_X = 36;
constexpr std::uint32_t RAW_OFFSET_LAST_Y = 40;
constexpr std::uint32_t RID_INPUT = 0x10000003;
constexpr std::uint32_t RIM_TYPEMOUSE = 0;
constexpr std::uint16_t MOUSE_MOVE_ABSOLUTE = 1;
// Keeps input coming to the target window while another window is in the foreground.
constexpr std::uint32_t RIDEV_INPUTSINK = 0x100;
// GetLastError gives this when the class name is already registered in the process, which a caller
// can tell apart from other failures.
constexpr std::uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr std::int32_t THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr std::int32_t GWLP_WNDPROC = -4;
// As the parent of a new window it makes that window message-only: never visible and left out of
// broadcasts. It is a function because a constexpr value can't come from reinterpret_cast.
inline win::Handle hwnd_message() { return reinterpret_cast<win::Handle>(~std::uintptr_t{2}); }  // -3

using GetRawInputDataFn = std::uint32_t(MX_WINAPI*)(win::Handle raw_input, std::uint32_t command, void* data,
                                                     std::uint32_t* size, std::uint32_t header_size);
using RegisterClassExWFn = std::uint16_t(MX_WINAPI*)(const WindowClass* window_class);
using CreateWindowExWFn = win::Handle(MX_WINAPI*)(win::Dword ex_style, const char16_t* class_name,
                                                  const char16_t* title, win::Dword style, std::int32_t x,
                                                  std::int32_t y, std::int32_t width, std::int32_t height,
                                                  win::Handle parent, win::Handle menu, win::Handle instance,
                                                  void* parameter);
using RegisterRawInputDevicesFn = win::Bool(MX_WINAPI*)(const RawInputDevice* devices, std::uint32_t count,
                                                        std::uint32_t size);
using GetMessageWFn = win::Bool(MX_WINAPI*)(Message* message, win::Handle window, std::uint32_t first,
                                            std::uint32_t last);
using DispatchMessageWFn = LResult(MX_WINAPI*)(const Message* message);
using DefWindowProcWFn = LResult(MX_WINAPI*)(win::Handle window, std::uint32_t message, WParam wparam,
                                            LParam lparam);
using PostMessageWFn = win::Bool(MX_WINAPI*)(win::Handle window, std::uint32_t message, WParam wparam,
                                             LParam lparam);
using CallWindowProcWFn = LResult(MX_WINAPI*)(WindowProc previous, win::Handle window, std::uint32_t message,
                                             WParam wparam, LParam lparam);
using GetWindowLongPtrWFn = std::int64_t(MX_WINAPI*)(win::Handle window, std::int32_t index);
using SetWindowLongPtrWFn = std::int64_t(MX_WINAPI*)(win::Handle window, std::int32_t index, std::int64_t value);
using SetThreadPriorityFn = win::Bool(MX_WINAPI*)(win::Handle thread, std::int32_t priority);
using GetCurrentThreadFn = win::Handle(MX_WINAPI*)();
using GetModuleHandleWFn = win::Handle(MX_WINAPI*)(const char16_t* name);
using GetLastErrorFn = win::Dword(MX_WINAPI*)();

}  // namespace win_window

// The W exports are named throughout, to match the char16_t strings in the signatures above.
struct WindowCells {
    LazyWinFn register_class_ex{"user32.dll", "RegisterClassExW"};
    LazyWinFn create_window_ex{"user32.dll", "CreateWindowExW"};
    LazyWinFn register_raw_input_devices{"user32.dll", "RegisterRawInputDevices"};
    LazyWinFn get_message{"user32.dll", "GetMessageW"};
    LazyWinFn dispatch_message{"user32.dll", "DispatchMessageW"};
    LazyWinFn def_window_proc{"user32.dll", "DefWindowProcW"};
    LazyWinFn post_message{"user32.dll", "PostMessageW"};
    LazyWinFn call_window_proc{"user32.dll", "CallWindowProcW"};
    LazyWinFn get_window_long_ptr{"user32.dll", "GetWindowLongPtrW"};
    LazyWinFn set_window_long_ptr{"user32.dll", "SetWindowLongPtrW"};
    LazyWinFn set_thread_priority{"kernel32.dll", "SetThreadPriority"};
    LazyWinFn get_current_thread{"kernel32.dll", "GetCurrentThread"};
    LazyWinFn get_module_handle{"kernel32.dll", "GetModuleHandleW"};
    // The error code is kept per thread and later calls can overwrite it, so read it straight
    // after the call that failed.
    LazyWinFn get_last_error{"kernel32.dll", "GetLastError"};
};

// constinit rules out dynamic initialisation, so the cells hold their names before any constructor
// of a global runs.
extern constinit WindowCells WINDOW_CELLS;

}  // namespace mx::controls
