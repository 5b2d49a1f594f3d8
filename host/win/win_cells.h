/*
 * Groups lazily bound Windows functions by the wrappers that use them and declares the types
 * needed to call them. A wrapper passes a cell and the matching Fn type to bound(), which resolves
 * the cell's module and function name and casts the address. Nothing ties the cell to its type, so
 * the pair must be kept matching by hand. The cell groups are shared by the whole process.
 */
#pragma once
// The LazyWinFn cells of the file, environment, cursor, window, key-state,
// memory-read and thread wrappers, with the signatures of their functions.
// Each cell binds on first use; tests point a cell at a fake by storing its
// address.

#include <cstddef>
#include <cstdint>

#include "host/win/win_fns.h"
#include "host/win/win_types.h"

namespace mx {
namespace win {

// Windows reads and writes these structs directly, so field order and widths are fixed by its ABI.
struct Point {
    std::int32_t x;
    std::int32_t y;
};

// Screen pixels: left, top, right, bottom.
struct Rect {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

struct CursorInfo {
    // The caller must fill this in before calling GetCursorInfo, which fails on a wrong size.
    Dword size;  // 24
    Dword flags;
    Handle cursor;
    Point position;
};
// 4 + 4 + 8 + 8 bytes: this holds only with 8-byte handles and without padding.
static_assert(sizeof(CursorInfo) == 24);

// A bit in CursorInfo::flags, to be tested with a mask.
constexpr Dword CURSOR_SHOWING = 1;
// A resource number, not a string: it is cast to the name pointer of LoadCursorW, with a null
// instance for system cursors.
constexpr std::uintptr_t IDC_ARROW = 0x7F00;
// A pseudo-handle: the negative number itself is cast to Handle, and there is no object to close.
constexpr std::intptr_t DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2 = -4;
// The move flags are bits and can be combined: replace and write through together give 1 | 8 = 9.
constexpr Dword MOVEFILE_REPLACE_EXISTING = 1;
constexpr Dword MOVEFILE_WRITE_THROUGH = 8;
constexpr std::int32_t GET_FILE_EX_INFO_STANDARD = 0;
// 4 bytes of attributes, three 8-byte file times and two 4-byte halves of the size: 4 + 24 + 8 =
// 36.
constexpr std::size_t FILE_ATTRIBUTE_DATA_SIZE = 36;  // WIN32_FILE_ATTRIBUTE_DATA

using ThreadProc = Dword(MX_WINAPI*)(void* argument);

using DeleteFileWFn = Bool(MX_WINAPI*)(const char16_t* path);
using MoveFileExWFn = Bool(MX_WINAPI*)(const char16_t* from, const char16_t* to, Dword flags);
using FlushFileBuffersFn = Bool(MX_WINAPI*)(Handle file);
using GetCommandLineWFn = const char16_t*(MX_WINAPI*)();
using GetCurrentDirectoryWFn = Dword(MX_WINAPI*)(Dword size, char16_t* buffer);
using GetEnvironmentVariableWFn = Dword(MX_WINAPI*)(const char16_t* name, char16_t* buffer, Dword size);

using SetCursorFn = Handle(MX_WINAPI*)(Handle cursor);
using ClipCursorFn = Bool(MX_WINAPI*)(const Rect* rect);
using ShowCursorFn = std::int32_t(MX_WINAPI*)(Bool show);
using LoadCursorWFn = Handle(MX_WINAPI*)(Handle instance, const char16_t* name);
using GetCursorPosFn = Bool(MX_WINAPI*)(Point* point);
using SetCursorPosFn = Bool(MX_WINAPI*)(std::int32_t x, std::int32_t y);
using GetClientRectFn = Bool(MX_WINAPI*)(Handle window, Rect* rect);
using GetClipCursorFn = Bool(MX_WINAPI*)(Rect* rect);
using GetCursorInfoFn = Bool(MX_WINAPI*)(CursorInfo* info);
using ClientToScreenFn = Bool(MX_WINAPI*)(Handle window, Point* point);
using SetThreadDpiAwarenessContextFn = Handle(MX_WINAPI*)(Handle context);
using IsIconicFn = Bool(MX_WINAPI*)(Handle window);
using GetForegroundWindowFn = Handle(MX_WINAPI*)();
using GetAsyncKeyStateFn = std::int16_t(MX_WINAPI*)(std::int32_t key);

using ReadProcessMemoryFn = Bool(MX_WINAPI*)(Handle process, const void* address, void* buffer, std::size_t size,
                                             std::size_t* done);
using CreateThreadFn = Handle(MX_WINAPI*)(void* attributes, std::size_t stack_size, ThreadProc body,
                                          void* argument, Dword flags, Dword* thread_id);
using SleepFn = void(MX_WINAPI*)(Dword ms);

}  // namespace win

// Files, game folder and environment.
struct FileCells {
    // Keep the module name in exactly this lower-case spelling: resolve_win_fn tries kernelbase
    // only for "kernel32.dll".
    LazyWinFn delete_file{"kernel32.dll", "DeleteFileW"};
    LazyWinFn move_file_ex{"kernel32.dll", "MoveFileExW"};
    LazyWinFn flush_file_buffers{"kernel32.dll", "FlushFileBuffers"};
    LazyWinFn get_command_line{"kernel32.dll", "GetCommandLineW"};
    LazyWinFn get_current_directory{"kernel32.dll", "GetCurrentDirectoryW"};
    LazyWinFn get_environment_variable{"kernel32.dll", "GetEnvironmentVariableW"};
    // The same function also has a required slot, but that one is filled from the game's import
    // table, while this cell asks the system module and works when the game doesn't import it.
    LazyWinFn get_module_file_name{"kernel32.dll", "GetModuleFileNameW"};
};

// Cursor, window and key state.
struct UserCells {
    // There is no fallback module for user32. While it isn't loaded these cells stay at 0, and
    // each use looks again, so they start working once the process has loaded it.
    LazyWinFn set_cursor{"user32.dll", "SetCursor"};
    LazyWinFn clip_cursor{"user32.dll", "ClipCursor"};
    // ShowCursor changes a display counter and returns its new value; the cursor is visible while
    // that is 0 or more.
    LazyWinFn show_cursor{"user32.dll", "ShowCursor"};
    LazyWinFn load_cursor{"user32.dll", "LoadCursorW"};
    LazyWinFn get_cursor_pos{"user32.dll", "GetCursorPos"};
    LazyWinFn set_cursor_pos{"user32.dll", "SetCursorPos"};
    LazyWinFn get_client_rect{"user32.dll", "GetClientRect"};
    LazyWinFn get_clip_cursor{"user32.dll", "GetClipCursor"};
    LazyWinFn get_cursor_info{"user32.dll", "GetCursorInfo"};
    LazyWinFn client_to_screen{"user32.dll", "ClientToScreen"};
    // Older Windows systems lack this export, so a null result from bound() is an ordinary case
    // here.
    LazyWinFn set_thread_dpi_awareness_context{"user32.dll", "SetThreadDpiAwarenessContext"};
    LazyWinFn is_iconic{"user32.dll", "IsIconic"};
    LazyWinFn get_foreground_window{"user32.dll", "GetForegroundWindow"};
    // The top bit of the 16-bit result means the key is down, so a held key reads as a negative
    // number.
    LazyWinFn get_async_key_state{"user32.dll", "GetAsyncKeyState"};
};

// The guarded read of the game's memory.
struct MemoryReadCells {
    // Returns a pseudo-handle that needs no closing; it serves as the process argument of the read
    // below.
    LazyWinFn get_current_process{"kernel32.dll", "GetCurrentProcess"};
    // Reading through the system reports an unreadable address as a failed call, where a plain
    // load would fault.
    LazyWinFn read_process_memory{"kernel32.dll", "ReadProcessMemory"};
};

// Threads of the runtime's own: their start and their idle waits.
struct ThreadCells {
    LazyWinFn create_thread{"kernel32.dll", "CreateThread"};
    LazyWinFn sleep{"kernel32.dll", "Sleep"};
};

// The atomics inside make the groups impossible to copy, so users share these objects by
// reference.
extern constinit FileCells FILE_CELLS;
extern constinit UserCells USER_CELLS;
extern constinit MemoryReadCells MEMORY_READ_CELLS;
extern constinit ThreadCells THREAD_CELLS;

// Every cell above back to "not bound yet" (tests only).
void reset_wrapper_cells_for_test();

}  // namespace mx
