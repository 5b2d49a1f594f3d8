/*
 * Decides step by step whether the player is on keyboard and mouse or on a controller.
 * choose_device weighs the sampled keys, mouse movement and pad input against what DeviceModeGroup
 * remembers from earlier steps, makes a switch if one is due, then runs the mapping refresh
 * countdown. A switch goes out through the run log, PROMPT_HINTS and FRAME_DRIVER. The one to the
 * controller also looks for a PlayStation pad, so that the prompts can match it.
 */
#include "controls/input/device_mode.h"

#include "base/format.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/code_checks.h"
#include "controls/input/input_cells.h"
#include "controls/step/step_log.h"
#include "base/numbers.h"
#include "host/game/game_memory.h"
#include "host/native/files.h"
#include "host/native/native_host.h"
#include "host/win/win_fns.h"

namespace mx::controls {

constinit const char* hidraw_root = HIDRAW_ROOT;

namespace {

constexpr std::uint32_t SONY_VENDOR = 0x054C;
constexpr std::uint32_t PLAYSTATION_PADS[] = {0x05C4, 0x09CC, 0x0BA0, 0x0CE6, 0x0DF2};
constexpr std::uint32_t MAX_RAW_DEVICES = 128;
constexpr std::uint32_t HIDRAW_DEVICES = 32;
constexpr std::size_t UEVENT_LIMIT = 512;

bool raw_input_finds_playstation_pad(win_input::GetRawInputDeviceListFn list_devices,
                                     win_input::GetRawInputDeviceInfoWFn device_info) {
    win_input::RawInputDeviceListEntry devices[MAX_RAW_DEVICES];
    std::uint32_t count = MAX_RAW_DEVICES;
    // count goes in as the array's capacity. Windows answers with the error value when the list
    // does not fit, so more than 128 devices ends as not found.
    std::uint32_t listed = list_devices(devices, &count, sizeof devices[0]);
    if (listed == 0 || listed == win_input::RAW_INPUT_ERROR) return false;
    if (listed > MAX_RAW_DEVICES) listed = MAX_RAW_DEVICES;
    for (std::uint32_t i = 0; i < listed; ++i) {
        win_input::RawInputDeviceInfo info{};
        info.size = sizeof info;
        std::uint32_t size = sizeof info;
        std::uint32_t got = device_info(devices[i].device, win_input::RIDI_DEVICEINFO, &info, &size);
        if (got == 0 || got == win_input::RAW_INPUT_ERROR) continue;
        // Any Sony joystick or game pad: Windows names the product itself.
        if (info.type == win_input::RIM_TYPEHID && info.vendor_id == SONY_VENDOR && info.usage_page == 1 &&
            (info.usage == 4 || info.usage == 5))
            return true;
    }
    return false;
}

bool hidraw_finds_playstation_pad() {
    for (std::uint32_t n = 0; n < HIDRAW_DEVICES; ++n) {
        char path[256];
        std::size_t length = format_to(std::span<char>(path, sizeof path - 1), "{}hidraw{}/device/uevent",
                                       std::string_view(hidraw_root), n);
        // The span leaves one byte for the terminator below, so a length of 255 or more means the
        // path did not fit. Later numbers are no shorter, so the search ends here.
        if (length >= sizeof path - 1) return false;
        path[length] = '\0';
        char text[UEVENT_LIMIT];
        std::optional<std::size_t> got = native::read_file_start(path, std::span<char>(text, sizeof text));
        if (got.has_value() && uevent_names_playstation_pad(std::string_view(text, *got))) return true;
    }
    return false;
}

bool under_compatibility_layer() {
    std::uintptr_t ntdll = find_loaded_module("ntdll.dll");
    // Wine's ntdll exports wine_get_version and Windows' own does not, so the export tells the two
    // apart.
    return ntdll != 0 && find_export(ntdll, "wine_get_version") != 0;
}

std::optional<std::uint32_t> hex_field(std::string_view field) {
    if (field.empty()) return std::nullopt;
    std::optional<std::uint64_t> value = parse_hex_digits_u64(field);
    // Refuses a value over 32 bits instead of cutting it: 10000054C would otherwise shrink to 54C
    // and pass for Sony's number.
    if (!value.has_value() || *value > 0xFFFFFFFF) return std::nullopt;
    return static_cast<std::uint32_t>(*value);
}

bool automatic_mode_possible(const Step& step, const ConfigGroup& config, const DriverGroup& driver) {
    return config.config.options.host_pad == config::HostPadMode::Auto && driver.hook_flags.pad == 1 &&
           driver.hook_flags.input_update != 0 && game_code_matches(step.game_base, LISTENER_REGISTRY_CHECK_RVA);
}

void switch_to_keyboard_mouse(DeviceModeGroup& device, std::uint64_t now, RunLog& log) {
    device.device_mode = DeviceMode::KeyboardMouse;
    log_step_line(log, now,
                 "DEVICE keyboard and mouse in use: the host's pad is ignored, the native keys have their actions");
    PROMPT_HINTS.controller_prompts.store(0, std::memory_order_release);
    FRAME_DRIVER.next_slow_ms.store(0, std::memory_order_release);
}

void switch_to_controller(DeviceModeGroup& device, WheelKeysGroup& wheel, std::uint64_t now, RunLog& log) {
    device.device_mode = DeviceMode::Controller;
    log_step_line(log, now,
                 "DEVICE controller in use: the host's pad goes through, the native keys' actions are on their "
                 "controller buttons");
    // The pad takes over: no wheel notch the mouse left waits on (and no
    // toggle stays on, toggle_release.h).
    wheel.wheel_pending = 0;
    bool playstation = detect_playstation_pad();
    // Stored before controller_prompts, whose release store publishes it: a reader that loads
    // controller_prompts with acquire and sees 1 also sees this pad kind. The reverse order could
    // pair the new prompts with the previous pad's buttons.
    PROMPT_HINTS.playstation_pad.store(playstation ? 1 : 0, std::memory_order_relaxed);
    PROMPT_HINTS.controller_prompts.store(1, std::memory_order_release);
    log_step_line(log, now, playstation
                                    ? "DEVICE a PlayStation controller is connected: prompts show its buttons"
                                    : "DEVICE no PlayStation controller found: prompts keep the game's Xbox buttons");
    FRAME_DRIVER.next_slow_ms.store(0, std::memory_order_release);
}

// Whether the step switched to the controller.
bool decide_device(const Step& step, const ConfigGroup& config, const DriverGroup& driver, const PointerStep& pointer,
                   const Sampled& sampled, DeviceModeGroup& device, WheelKeysGroup& wheel, RunLog& log) {
    if (!automatic_mode_possible(step, config, driver)) {
        if (config.config.options.host_pad == config::HostPadMode::Auto && device.auto_warned == 0) {
            device.auto_warned = 1;
            log_step_line(log, step.now,
                         "DEVICE host_pad = auto needs the pad hooks, the input update hook and the supported "
                         "build's listener registry, which are not all there: the host's pad is ignored");
        }
        // The conditions are tested again on each step, so controller mode also ends when the
        // option or a hook changes while it is in use.
        if (device.device_mode == DeviceMode::Controller) switch_to_keyboard_mouse(device, step.now, log);
        return false;
    }

    bool activity = sampled.kbm_activity;
    const std::uint32_t movement = sampled.movement;
    if (device.device_mode == DeviceMode::Controller) {
        // A pad's stick resting on a desk wobbles the mouse: only a clear
        // movement within one window counts.
        if (movement > 0) {
            // A window keeps its start and does not slide. Say 15 counts open it at 1000 ms: 15
            // more at 1150 and 12 at 1290 make 42, which reaches 40 and switches. Had the 12 come
            // at 1310, they would have opened a new window with a total of 12.
            if (step.now - device.kbm_window_ms <= KBM_WINDOW_MS) {
                std::uint32_t sum;
                // A wrapped sum could fall back under the threshold, so an overflow stays at the
                // largest value.
                device.kbm_window_counts = __builtin_add_overflow(device.kbm_window_counts, movement, &sum)
                                               ? ~std::uint32_t{0}
                                               : sum;
            } else {
                device.kbm_window_ms = step.now;
                device.kbm_window_counts = movement;
            }
        }
        activity = activity || device.kbm_window_counts >= KBM_WINDOW_COUNTS;
    } else {
        activity = activity || movement > 0;
    }

    DeviceMode next = device.device_mode;
    // Keyboard or mouse activity wins over pad input in the same step and restarts the wait. With
    // the last activity at 5000 ms, pad input at 5399 changes nothing, and at 5400 it switches if
    // the focus is there.
    if (activity) {
        device.last_kbm_ms = step.now;
        next = DeviceMode::KeyboardMouse;
    } else if (sampled.pad_seen != 0 && pointer.focus && step.now - device.last_kbm_ms >= CONTROLLER_AFTER_MS) {
        next = DeviceMode::Controller;
    }
    if (next == device.device_mode) return false;
    // Each switch starts an empty window; otherwise the counts that ended the last controller mode
    // would end the next one at once.
    device.kbm_window_counts = 0;
    device.kbm_window_ms = step.now;
    if (next == DeviceMode::KeyboardMouse) {
        switch_to_keyboard_mouse(device, step.now, log);
        return false;
    }
    switch_to_controller(device, wheel, step.now, log);
    return true;
}

// Makes the request on each step while the countdown lasts, this one included. If the ready byte
// reads 0, a count of 10 drops to 2 and leaves this step at 1, so just one more step makes the
// request. When the ready byte cannot be read, the count goes down by one as usual.
void run_refresh_countdown(const Step& step, DeviceModeGroup& device) {
    if (device.refresh_countdown == 0) return;
    request_mapping_refresh(step.game_base);
    std::uint8_t ready = 1;
    if (read_game_memory(step.game_base + MAPPING_READY_RVA, &ready, 1) && ready == 0 && device.refresh_countdown > 2)
        device.refresh_countdown = 2;
    --device.refresh_countdown;
}

}  // namespace

// The game's mapping refresh request lies in the image's own data; the game
// reads it on its threads, so it is set with one atomic store, after a read.
void request_mapping_refresh(std::uint64_t game_base) {
    if (!read_game<std::uint8_t>(game_base + MAPPING_REFRESH_RVA)) return;
    __atomic_store_n(reinterpret_cast<std::uint8_t*>(game_base + MAPPING_REFRESH_RVA), std::uint8_t{1},
                     __ATOMIC_RELAXED);
}

// Walks the text line by line, also taking a last line without a newline.
// HID_ID=0005:0000054C:00000CE6 gives bus 5, vendor 54C and product CE6, which match. A malformed
// line is skipped and the search goes on.
bool uevent_names_playstation_pad(std::string_view uevent) {
    constexpr std::string_view TAG = "HID_ID=";
    while (!uevent.empty()) {
        std::size_t end = uevent.find('\n');
        std::string_view line = uevent.substr(0, end);
        uevent = end == std::string_view::npos ? std::string_view() : uevent.substr(end + 1);
        if (!line.starts_with(TAG)) continue;
        line.remove_prefix(TAG.size());
        std::size_t first = line.find(':');
        std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        // The kernel writes eight digits ("0000054C"): compare numbers, not texts.
        std::optional<std::uint32_t> bus = hex_field(line.substr(0, first));
        std::optional<std::uint32_t> vendor = hex_field(line.substr(first + 1, second - first - 1));
        std::optional<std::uint32_t> product = hex_field(line.substr(second + 1));
        // The bus must parse but may have any value, so a pad counts over USB and Bluetooth alike.
        if (!bus || !vendor || !product || *vendor != SONY_VENDOR) continue;
        for (std::uint32_t pad : PLAYSTATION_PADS)
            if (*product == pad) return true;
    }
    return false;
}

// Tries raw input first except on the native host. Under Wine a miss there still leads on to the
// hidraw files, while on Windows itself it is the final answer.
bool detect_playstation_pad() {
    if (!native_host_active()) {
        auto list_devices = bound<win_input::GetRawInputDeviceListFn>(INPUT_CELLS.get_raw_input_device_list);
        auto device_info = bound<win_input::GetRawInputDeviceInfoWFn>(INPUT_CELLS.get_raw_input_device_info);
        if (list_devices != nullptr && device_info != nullptr &&
            raw_input_finds_playstation_pad(list_devices, device_info))
            return true;
    }
    if (native_host_active() || under_compatibility_layer()) return hidraw_finds_playstation_pad();
    return false;
}

DeviceStep choose_device(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                         const PointerStep& pointer, const Sampled& sampled, DeviceModeGroup& device,
                         WheelKeysGroup& wheel, RunLog& log) {
    const bool to_controller = decide_device(step, config, driver, pointer, sampled, device, wheel, log);
    // Runs whatever the decision was, so a refresh already under way goes on even when automatic
    // mode is not possible.
    run_refresh_countdown(step, device);
    return {.mode = device.device_mode, .to_controller = to_controller};
}

}  // namespace mx::controls
