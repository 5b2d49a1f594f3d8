// The system functions the supported build imports and the runtime looks up
// in the game's import table rather than in the system's modules. Taking their
// addresses here makes the linker import each of them, as the game does.

#include <windows.h>

namespace mx::standin {

extern void* const GAME_IMPORTS[];
void* const GAME_IMPORTS[] = {
    reinterpret_cast<void*>(&GetModuleFileNameW),
    reinterpret_cast<void*>(&GetTickCount64),
    reinterpret_cast<void*>(&QueryPerformanceCounter),
    reinterpret_cast<void*>(&QueryPerformanceFrequency),
    reinterpret_cast<void*>(&GetCurrentThreadId),
    reinterpret_cast<void*>(&GetCurrentProcess),
    reinterpret_cast<void*>(&VirtualAlloc),
    reinterpret_cast<void*>(&OutputDebugStringA),
    reinterpret_cast<void*>(&CreateFileW),
    reinterpret_cast<void*>(&WriteFile),
    reinterpret_cast<void*>(&ReadFile),
    reinterpret_cast<void*>(&CloseHandle),
    reinterpret_cast<void*>(&GetFileSizeEx),
    reinterpret_cast<void*>(&GetFileAttributesExW),
    reinterpret_cast<void*>(&GetModuleHandleW),
    reinterpret_cast<void*>(&GetProcAddress),
};

}  // namespace mx::standin
