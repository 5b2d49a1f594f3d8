#pragma once
// The Windows functions the focus test and the PlayStation detection call,
// each bound on first use. Tests point a cell at a fake by storing its address.

#include <cstdint>

#include "host/win/win_fns.h"
#include "host/win/win_types.h"

namespace mx::controls {
namespace win_input {

using GetWindowThreadProcessIdFn = win::Dword(MX_WINAPI*)(win::Handle window, win::Dword* process_id);
using GetCurrentProcessIdFn = win::Dword(MX_WINAPI*)();

// RAWINPUTDEVICELIST: a device handle and its type.
struct RawInputDeviceListEntry {
    win::Handle device;
    win::Dword type;
};
static_assert(sizeof(RawInputDeviceListEntry) == 16);

// RID_DEVICE_INFO with its HID member (the union is 24 bytes).
struct RawInputDeviceInfo {
    win::Dword size;  // 32, set by the caller
    win::Dword type;
    win::Dword vendor_id;
    win::Dword product_id;
    win::Dword version;
    std::uint16_t usage_page;
    std::uint16_t usage;
    std::uint8_t rest_of_union[8];
};
static_assert(sizeof(RawInputDeviceInfo) == 32);

constexpr win::Dword RIM_TYPEHID = 2;
constexpr std::uint32_t RIDI_DEVICEINFO = 0x2000000B;
constexpr std::uint32_t RAW_INPUT_ERROR = 0xFFFFFFFF;

using GetRawInputDeviceListFn = std::uint32_t(MX_WINAPI*)(RawInputDeviceListEntry* list, std::uint32_t* count,
                                                           std::uint32_t entry_size);
using GetRawInputDeviceInfoWFn = std::uint32_t(MX_WINAPI*)(win::Handle device, std::uint32_t command, void* data,
                                                            std::uint32_t* size);

}  // namespace win_input

struct InputCells {
    LazyWinFn get_window_thread_process_id{"user32.dll", "GetWindowThreadProcessId"};
    LazyWinFn get_current_process_id{"kernel32.dll", "GetCurrentProcessId"};
    LazyWinFn get_raw_input_device_list{"user32.dll", "GetRawInputDeviceList"};
    LazyWinFn get_raw_input_device_info{"user32.dll", "GetRawInputDeviceInfoW"};
};

extern constinit InputCells INPUT_CELLS;

}  // namespace mx::controls
