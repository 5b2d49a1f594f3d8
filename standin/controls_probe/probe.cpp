// The controls probe: the runtime's code linked as marlinox.dll is, plus one
// export through which the stand-in game starts the controls once its own
// data (the action table, the camera functions) is in place, standing in
// for the game's first UI file lookup.

#include <cstdint>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_step.h"
#include "controls/engine/toast.h"
#include "controls/input/device_mode.h"
#include "controls/start/start_controls.h"
#include "host/game/game_image.h"

extern "C" {

// Low byte: 1 when the controls started; above it the run log's number.
__declspec(dllexport) std::uint64_t mx_probe_start_controls() {
    mx::controls::ControlsStart started = mx::controls::start_controls();
    return (std::uint64_t{started.run_log_number} << 8) | (started.started ? 1 : 0);
}

// One per-frame step on the published state; bit 0: the step found the game
// focused. All-ones while no state is published.
__declspec(dllexport) std::uint64_t mx_probe_frame() {
    using mx::controls::CONTROLS_SLOT;
    if (!CONTROLS_SLOT.step_lock.try_lock()) return ~std::uint64_t{0};
    std::uint64_t result = ~std::uint64_t{0};
    if (CONTROLS_SLOT.has_state()) {
        mx::controls::Frame frame;
        mx::controls::run_frame_step(CONTROLS_SLOT.state(), frame);
        result = frame.focus ? 1 : 0;
    }
    CONTROLS_SLOT.step_lock.unlock();
    return result;
}

// show_toast on the game: 1 shown, 0 not shown yet, 2 an error.
__declspec(dllexport) std::uint64_t mx_probe_show_toast(const char* text, std::uint64_t length) {
    mx::Result<bool> shown = mx::controls::show_toast(mx::game_image_base(), std::string_view(text, length));
    return !shown.ok() ? 2 : shown.value() ? 1 : 0;
}

// The PlayStation detection with the hidraw devices under `root` (a Linux
// path ending in "/"): 1 found.
__declspec(dllexport) std::uint64_t mx_probe_detect_playstation(const char* root) {
    mx::controls::hidraw_root = root;
    bool found = mx::controls::detect_playstation_pad();
    mx::controls::hidraw_root = mx::controls::HIDRAW_ROOT;
    return found ? 1 : 0;
}

}  // extern "C"

// The frame thread's side of the menu pointer, for the menu scenarios.
#include <algorithm>

#include "controls/exchange/menu_pointer_exchange.h"
#include "host/process/clock.h"

extern "C" {

// Moves the menu pointer as the per-frame step does (clamped to 0..1; the
// first set stamps the time and fills every UI system's history with it) and
// sets the left button.
__declspec(dllexport) void mx_probe_menu_pointer(float x, float y, int left_held) {
    auto& m = mx::controls::MENU_POINTER;
    x = std::clamp(x, 0.0f, 1.0f);
    y = std::clamp(y, 0.0f, 1.0f);
    m.pointer_x.store(__builtin_bit_cast(std::uint32_t, x), std::memory_order_relaxed);
    m.pointer_y.store(__builtin_bit_cast(std::uint32_t, y), std::memory_order_relaxed);
    if (m.pointer_set.load(std::memory_order_relaxed) == 0) {
        m.pointer_since_ms.store(std::max<std::uint64_t>(1, mx::now_ms()), std::memory_order_relaxed);
        const std::uint64_t packed = std::uint64_t{__builtin_bit_cast(std::uint32_t, x)} << 32 |
                                     __builtin_bit_cast(std::uint32_t, y);
        for (auto& word : m.pointer_history) word.store(packed, std::memory_order_relaxed);
        m.over_item.store(1, std::memory_order_relaxed);
        m.pointer_set.store(1, std::memory_order_relaxed);
    }
    m.left_held.store(left_held != 0 ? 1 : 0, std::memory_order_relaxed);
}

// As an F11 press asks for focus-tree files.
__declspec(dllexport) void mx_probe_menu_tree_request() {
    mx::controls::MENU_POINTER.tree_requests.fetch_add(1, std::memory_order_relaxed);
}

// hover_on, over_item, over_control, list_mode, hover_ran, trees_written, and
// list_steps taken by exchange, in that order.
__declspec(dllexport) void mx_probe_menu_state(std::int64_t* out) {
    auto& m = mx::controls::MENU_POINTER;
    out[0] = m.hover_on.load(std::memory_order_relaxed);
    out[1] = m.over_item.load(std::memory_order_relaxed);
    out[2] = m.over_control.load(std::memory_order_relaxed);
    out[3] = m.list_mode.load(std::memory_order_relaxed);
    out[4] = m.hover_ran.load(std::memory_order_relaxed);
    out[5] = m.trees_written.load(std::memory_order_relaxed);
    out[6] = m.list_steps.exchange(0, std::memory_order_relaxed);
}

}  // extern "C"
