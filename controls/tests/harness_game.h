#pragma once
// The engine harness's game and player: what the early stages of the step
// read. A test sets the player's keys, mouse, pad, window focus, character,
// vehicle and the game's notification feed here; the fakes answer the
// runtime's guarded reads, bound Windows functions and game calls, and
// record what the runtime asked of them.
//
// Part of the engine harness (engine_harness.h); one at a time.

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "controls/input/input_cells.h"
#include "controls/exchange/pad_overrides.h"
#include "host/tests/fake_win.h"
#include "host/win/win_cells.h"
#include "standin/host/fake_image.h"

namespace mx::controls::testing {

// Where the game's objects of these fakes lie in the image's free room.
inline constexpr std::uint32_t FAKE_CHARACTER_RVA = 0xA400000;
inline constexpr std::uint32_t FAKE_VEHICLE_RVA = 0xA401000;
inline constexpr std::uint32_t FAKE_FEED_RVA = 0xA402000;
inline constexpr std::uint32_t OWN_PROCESS_ID = 4242;

// The stand-in's game addresses, written down here on their own.
namespace game_rva {
inline constexpr std::uint32_t KEY_BUFFERS = 0x9AB17E8;
inline constexpr std::uint32_t KEY_INDEX = 0x9AB1AE8;
inline constexpr std::uint32_t PLAYER = 0xAB56E38;
inline constexpr std::uint32_t CONTROLLER_OF = 0x50718B0;
inline constexpr std::uint32_t VEHICLE_OF = 0x4DD7510;
inline constexpr std::uint32_t DRIVER_OF = 0x4EB3750;
inline constexpr std::uint32_t GAMEPLAY_CONTROL = 0xAB778D0;
inline constexpr std::uint32_t LISTENER_CHECK = 0x97C37C;
inline constexpr std::uint32_t MAPPING_REFRESH = 0xAB7B151;
inline constexpr std::uint32_t MAPPING_READY = 0xAB7A317;
inline constexpr std::uint32_t TOAST_GATE = 0x225C3B0;
inline constexpr std::uint32_t TOAST_POST = 0x225CAA0;
inline constexpr std::uint32_t TOAST_CODE_LENGTH = 10;
inline constexpr std::uint32_t FEED = 0x78AEF28;
}  // namespace game_rva

struct FakeRawDevice {
    std::uint32_t type = 2;  // HID
    std::uint32_t vendor = 0x054C;
    std::uint32_t product = 0x0CE6;
    std::uint16_t usage_page = 1;
    std::uint16_t usage = 5;
    bool info_fails = false;
};

struct ToastCall {
    std::string function;  // "gate" or "post"
    std::uint64_t feed = 0;
    std::uint32_t channel = 0;
    std::uint32_t kind = 0;
    float seconds = 0;
    std::string text;
};

class GameFakes {
public:
    // ---- Windows ------------------------------------------------------------
    bool bind_window_fns = true;          // GetForegroundWindow and the two process-id functions
    std::uint64_t foreground_window = 0x5000;  // 0: no window in front
    std::uint32_t foreground_process = OWN_PROCESS_ID;
    std::set<std::uint16_t> system_keys;  // down as GetAsyncKeyState reports them
    bool bind_raw_device_fns = true;
    std::vector<FakeRawDevice> raw_devices;
    std::uint32_t async_key_queries = 0;
    std::uint32_t async_key_queries_of[256] = {};  // by key

    // ---- the game's memory --------------------------------------------------
    // Guarded reads of ranges overlapping these fail.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> unreadable;
    // Called after each successful guarded read (address, length).
    std::function<void(std::uint64_t, std::size_t)> after_read;
    std::uint64_t reads = 0;
    std::uint64_t failed_reads = 0;

    // ---- the player -----------------------------------------------------------
    bool has_control = true;
    bool in_vehicle = false;
    bool driving = true;
    std::uint8_t vehicle_kind = 0;
    std::uint32_t character_id = 0x11;
    std::uint32_t vehicle_id = 0x22;
    std::vector<std::string> game_calls;  // "controller_of 1", "vehicle_of 17", "driver_of 34"
    bool record_calls = true;             // benchmarks leave the game's calls unrecorded

    // ---- the notification feed ----------------------------------------------
    bool toast_gate_open = true;
    std::vector<ToastCall> toasts;

    static inline GameFakes* current = nullptr;

    void install(standin::FakeImage* image) {
        current = this;
        image_ = image;
        mx::testing::FakeWindows::set(USER_CELLS.get_async_key_state, &async_key_state);
        bind_window(true);
        mx::testing::FakeWindows::set(INPUT_CELLS.get_raw_input_device_list, &raw_device_list);
        mx::testing::FakeWindows::set(INPUT_CELLS.get_raw_input_device_info, &raw_device_info);
        if (image_ == nullptr) return;
        image_->place_function(game_rva::CONTROLLER_OF, &controller_of);
        image_->place_function(game_rva::VEHICLE_OF, &vehicle_of);
        image_->place_function(game_rva::DRIVER_OF, &driver_of);
        image_->place<std::uint32_t>(FAKE_CHARACTER_RVA + 0x9C, character_id);
        image_->place<std::uint32_t>(FAKE_VEHICLE_RVA + 0x9C, vehicle_id);
        // The toast functions begin with the supported build's bytes (the
        // stand-in's placeholders), then run the recording bodies.
        image_->place_function(game_rva::TOAST_GATE + game_rva::TOAST_CODE_LENGTH, &toast_gate);
        image_->place_function(game_rva::TOAST_POST + game_rva::TOAST_CODE_LENGTH, &toast_post);
    }

    void uninstall() {
        mx::testing::FakeWindows::unset(USER_CELLS.get_async_key_state);
        bind_window(false);
        mx::testing::FakeWindows::unset(INPUT_CELLS.get_raw_input_device_list);
        mx::testing::FakeWindows::unset(INPUT_CELLS.get_raw_input_device_info);
        PAD_OVERRIDES.pad_seen.store(0);
        current = nullptr;
    }

    // Binds or unbinds the foreground-window functions.
    void bind_window(bool on) {
        bind_window_fns = on;
        if (on) {
            mx::testing::FakeWindows::set(USER_CELLS.get_foreground_window, &get_foreground_window);
            mx::testing::FakeWindows::set(INPUT_CELLS.get_window_thread_process_id, &window_process);
            mx::testing::FakeWindows::set(INPUT_CELLS.get_current_process_id, &own_process_id);
        } else {
            mx::testing::FakeWindows::unset(USER_CELLS.get_foreground_window);
            mx::testing::FakeWindows::unset(INPUT_CELLS.get_window_thread_process_id);
            mx::testing::FakeWindows::unset(INPUT_CELLS.get_current_process_id);
        }
    }

    // ---- shaping the game ---------------------------------------------------
    std::uint64_t base() const { return image_->base(); }

    // The keys down in buffer `buffer` (0 or 1); every other key is up.
    void set_key_buffer(unsigned buffer, std::initializer_list<std::uint16_t> keys) {
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) bytes[k & 0xFF] = 0x80;
        image_->place_bytes(game_rva::KEY_BUFFERS + 256 * buffer, bytes);
    }
    void set_key_index(std::uint32_t index) { image_->place<std::uint32_t>(game_rva::KEY_INDEX, index); }
    // Both buffers hold these keys.
    void hold_game_keys(std::initializer_list<std::uint16_t> keys) {
        set_key_buffer(0, keys);
        set_key_buffer(1, keys);
    }
    // Exactly these keys down, as the player holds them: the mouse buttons
    // in the system's key state, the other keys in both of the game's buffers.
    void hold(const std::vector<std::uint16_t>& keys) {
        system_keys.clear();
        std::uint8_t bytes[256] = {};
        for (std::uint16_t k : keys) {
            if (k == 1 || k == 2 || (k >= 4 && k <= 6))
                system_keys.insert(k);
            else
                bytes[k & 0xFF] = 0x80;
        }
        image_->place_bytes(game_rva::KEY_BUFFERS, bytes);
        image_->place_bytes(game_rva::KEY_BUFFERS + 256, bytes);
    }

    void set_player(bool present) {
        image_->place<std::uint64_t>(game_rva::PLAYER, present ? base() + FAKE_CHARACTER_RVA : 0);
    }
    void set_vehicle_kind(std::uint8_t kind) {
        vehicle_kind = kind;
        image_->place<std::uint8_t>(FAKE_VEHICLE_RVA + 0xFA, kind);
    }
    // The feed object, usable (ready above 0xFFFF) or not; `present` false
    // leaves the game's pointer 0.
    void set_feed(bool present, std::uint64_t ready = 0x20000) {
        image_->place<std::uint64_t>(game_rva::FEED, present ? base() + FAKE_FEED_RVA : 0);
        image_->place<std::uint64_t>(FAKE_FEED_RVA + 0x1448, ready);
    }
    std::uint8_t refresh_byte() const { return image_->read<std::uint8_t>(game_rva::MAPPING_REFRESH); }

    bool read_fails(std::uint64_t address, std::size_t size) const {
        for (auto [from, to] : unreadable)
            if (address < to && address + size > from) return true;
        return false;
    }

private:
    static std::int16_t MX_WINAPI async_key_state(std::int32_t key) {
        ++current->async_key_queries;
        if (key >= 0 && key < 256) ++current->async_key_queries_of[key];
        return current->system_keys.count(static_cast<std::uint16_t>(key)) ? static_cast<std::int16_t>(0x8000) : 0;
    }
    static win::Handle MX_WINAPI get_foreground_window() {
        return reinterpret_cast<win::Handle>(current->foreground_window);
    }
    static win::Dword MX_WINAPI window_process(win::Handle, win::Dword* process) {
        if (process) *process = current->foreground_process;
        return 1;
    }
    static win::Dword MX_WINAPI own_process_id() { return OWN_PROCESS_ID; }

    static std::uint32_t MX_WINAPI raw_device_list(win_input::RawInputDeviceListEntry* list, std::uint32_t* count,
                                                   std::uint32_t entry_size) {
        GameFakes& g = *current;
        if (entry_size != sizeof(win_input::RawInputDeviceListEntry)) return ~0u;
        if (g.raw_devices.size() > *count) {
            *count = static_cast<std::uint32_t>(g.raw_devices.size());
            return ~0u;
        }
        for (std::size_t i = 0; i < g.raw_devices.size(); ++i)
            list[i] = {reinterpret_cast<win::Handle>(i + 1), g.raw_devices[i].type};
        return static_cast<std::uint32_t>(g.raw_devices.size());
    }
    static std::uint32_t MX_WINAPI raw_device_info(win::Handle device, std::uint32_t command, void* data,
                                                   std::uint32_t* size) {
        GameFakes& g = *current;
        std::size_t i = reinterpret_cast<std::uintptr_t>(device) - 1;
        if (command != win_input::RIDI_DEVICEINFO || i >= g.raw_devices.size() || *size < 32) return ~0u;
        const FakeRawDevice& d = g.raw_devices[i];
        if (d.info_fails) return ~0u;
        win_input::RawInputDeviceInfo info{};
        info.size = 32;
        info.type = d.type;
        info.vendor_id = d.vendor;
        info.product_id = d.product;
        info.usage_page = d.usage_page;
        info.usage = d.usage;
        std::memcpy(data, &info, sizeof info);
        return 32;
    }

    static std::uint64_t __attribute__((ms_abi)) controller_of(std::uint64_t character, std::uint32_t one) {
        GameFakes& g = *current;
        if (g.record_calls) g.game_calls.push_back("controller_of " + std::to_string(one));
        if (character != g.base() + FAKE_CHARACTER_RVA) return 0;
        return g.has_control ? g.base() + game_rva::GAMEPLAY_CONTROL : g.base() + FAKE_FEED_RVA;
    }
    static std::uint64_t __attribute__((ms_abi)) vehicle_of(std::uint32_t id) {
        GameFakes& g = *current;
        if (g.record_calls) g.game_calls.push_back("vehicle_of " + std::to_string(id));
        return id == g.character_id && g.in_vehicle ? g.base() + FAKE_VEHICLE_RVA : 0;
    }
    static std::uint64_t __attribute__((ms_abi)) driver_of(std::uint32_t id) {
        GameFakes& g = *current;
        if (g.record_calls) g.game_calls.push_back("driver_of " + std::to_string(id));
        if (id != g.vehicle_id) return 0;
        return g.driving ? g.base() + FAKE_CHARACTER_RVA : g.base() + FAKE_FEED_RVA + 0x100;
    }
    static std::uint64_t __attribute__((ms_abi)) toast_gate(std::uint64_t feed, std::uint32_t channel,
                                                            std::uint32_t kind) {
        GameFakes& g = *current;
        ToastCall call;
        call.function = "gate";
        call.feed = feed;
        call.channel = channel;
        call.kind = kind;
        g.toasts.push_back(call);
        // Only the low byte counts: the high bytes are left over.
        return g.toast_gate_open ? 0xABCD01 : 0xABCD00;
    }
    static void __attribute__((ms_abi)) toast_post(std::uint64_t feed, float seconds, const char* text) {
        GameFakes& g = *current;
        ToastCall call;
        call.function = "post";
        call.feed = feed;
        call.seconds = seconds;
        call.text = text;
        g.toasts.push_back(call);
    }

    standin::FakeImage* image_ = nullptr;
};

}  // namespace mx::controls::testing
