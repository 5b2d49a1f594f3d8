#pragma once
// Signatures of the Windows functions the runtime calls through its bound
// slots and cells (Windows x64 convention).

#include <cstdint>

#include "host/win/win_types.h"

namespace mx::win {

using GetModuleFileNameWFn = Dword(MX_WINAPI*)(Handle module, char16_t* buffer, Dword size);
using GetTickCount64Fn = std::uint64_t(MX_WINAPI*)();
using QueryPerformanceCounterFn = Bool(MX_WINAPI*)(std::int64_t* count);
using QueryPerformanceFrequencyFn = Bool(MX_WINAPI*)(std::int64_t* frequency);
using GetCurrentThreadIdFn = Dword(MX_WINAPI*)();
using GetCurrentProcessFn = Handle(MX_WINAPI*)();
using VirtualAllocFn = void*(MX_WINAPI*)(void* address, std::size_t size, Dword type, Dword protect);
using OutputDebugStringAFn = void(MX_WINAPI*)(const char* text);
using VirtualProtectFn = Bool(MX_WINAPI*)(void* address, std::size_t size, Dword protect, Dword* old);
using VirtualQueryFn = std::size_t(MX_WINAPI*)(const void* address, void* info, std::size_t length);
using FlushInstructionCacheFn = Bool(MX_WINAPI*)(Handle process, const void* address, std::size_t size);
using GetProcessHeapFn = Handle(MX_WINAPI*)();
using HeapAllocFn = void*(MX_WINAPI*)(Handle heap, Dword flags, std::size_t size);
using HeapFreeFn = Bool(MX_WINAPI*)(Handle heap, Dword flags, void* block);
using HeapReAllocFn = void*(MX_WINAPI*)(Handle heap, Dword flags, void* block, std::size_t size);
using CreateFileWFn = Handle(MX_WINAPI*)(const char16_t* path, Dword access, Dword share, void* security,
                                         Dword disposition, Dword attributes, Handle template_file);
using WriteFileFn = Bool(MX_WINAPI*)(Handle file, const void* data, Dword length, Dword* written,
                                     void* overlapped);
using ReadFileFn = Bool(MX_WINAPI*)(Handle file, void* data, Dword length, Dword* read, void* overlapped);
using CloseHandleFn = Bool(MX_WINAPI*)(Handle handle);
using GetFileSizeExFn = Bool(MX_WINAPI*)(Handle file, std::int64_t* size);
using GetFileAttributesExWFn = Bool(MX_WINAPI*)(const char16_t* path, std::int32_t level, void* info);

}  // namespace mx::win
