/*
 * Runs the controls' step under the step lock and ranks three sources that may call the frame
 * callback. The input update calls it whenever one is set, the pad update only once the input
 * update has been silent for SOURCE_SILENT_US, and action reads only once both are silent. Each
 * source stamps its time before calling back, and the lower ranks judge silence by those stamps.
 * Without a callback no stamp is written.
 */
#include "controls/engine/frame_driver.h"

#include <cmath>

#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_step.h"
#include "controls/engine/slow_step.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/game/code_checks.h"
#include "host/process/clock.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

constexpr std::uint32_t FRAME_COUNTER_RVA = 0xA95835C;
constexpr std::uint32_t CAMERA_POINTER_RVA = 0x99FECE8;
constexpr std::uint32_t FIELD_OF_VIEW_OFFSET = 0x1D0;
constexpr std::uint32_t FOV_GETTER_RVA = 0x5073C10;
constexpr std::uint32_t FOV_LOAD_RVA = 0x3CE2089;

}  // namespace

void drive_frame() {
    if (!CONTROLS_SLOT.step_lock.try_lock()) return;
    if (CONTROLS_SLOT.has_state()) {
        ControlsState& state = CONTROLS_SLOT.state();
        run_driven_step(state);
        std::uint64_t now = now_ms();
        if (now >= FRAME_DRIVER.next_slow_ms.load(std::memory_order_relaxed)) {
            // Counted from now, not from the missed due time, so a long pause is followed by one
            // slow step and not a burst.
            FRAME_DRIVER.next_slow_ms.store(now + SLOW_STEP_INTERVAL_MS, std::memory_order_relaxed);
            run_slow_step(state, read_field_of_view(game_image_base()));
        }
    }
    CONTROLS_SLOT.step_lock.unlock();
}

void run_driven_step(ControlsState& state, StepTrace* trace) {
    // Count and time are set before the step runs, so its stages already see this step's values.
    state.step_count += 1;
    state.last_step_ms = now_ms();
    run_frame_step(state, trace);
}

// Returns 0 for no usable reading. Both code checks come before the fixed offsets are followed,
// and the pointer must lie in the game's address range before it is read through.
float read_field_of_view(std::uint64_t image) {
    if (image == 0 || !game_code_matches(image, FOV_GETTER_RVA) || !game_code_matches(image, FOV_LOAD_RVA)) return 0;
    std::optional<std::uint64_t> camera = read_game<std::uint64_t>(image + CAMERA_POINTER_RVA);
    if (!camera || *camera < LOWEST_GAME_ADDRESS || *camera > HIGHEST_GAME_ADDRESS) return 0;
    std::optional<float> fov = read_game<float>(*camera + FIELD_OF_VIEW_OFFSET);
    // NaN would pass both range comparisons, so isfinite has to stay; 1 and 170 themselves are
    // accepted.
    if (!fov || !std::isfinite(*fov) || *fov < 1.0f || *fov > 170.0f) return 0;
    return *fov;
}

void apply_pad_update_rule() {
    FrameCallback callback = FRAME_DRIVER.frame_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    std::uint64_t now = now_us();
    if (age_of(now, FRAME_DRIVER.input_update_us.load(std::memory_order_relaxed)) < SOURCE_SILENT_US) return;
    // This stamp also holds back the fallback rule, which tests the pad update's age.
    FRAME_DRIVER.pad_update_us.store(now, std::memory_order_relaxed);
    FRAME_DRIVER.pad_update_steps.fetch_add(1, std::memory_order_relaxed);
    callback();
}

void apply_fallback_rule() {
    FrameCallback callback = FRAME_DRIVER.frame_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    std::uint64_t now = now_us();
    if (age_of(now, FRAME_DRIVER.input_update_us.load(std::memory_order_relaxed)) < SOURCE_SILENT_US ||
        age_of(now, FRAME_DRIVER.pad_update_us.load(std::memory_order_relaxed)) < SOURCE_SILENT_US)
        return;

    // The time is read before the frame: a thread that sees a claimed time
    // also sees the frame stored before it.
    std::uint64_t last = FRAME_DRIVER.fallback_us.load(std::memory_order_acquire);
    std::uint32_t seen = FRAME_DRIVER.fallback_game_frame.load(std::memory_order_acquire);
    std::uint64_t base = ACTION_OVERRIDES.game_base.load(std::memory_order_acquire);
    // An unreadable counter counts as standing still.
    std::uint32_t frame = read_game<std::uint32_t>(base + FRAME_COUNTER_RVA).value_or(seen);
    // A counter gone from 500 to 501 passes at once, however recent the last step; one still at
    // 500 waits until FALLBACK_INTERVAL_US has passed.
    if (frame == seen && age_of(now, last) < FALLBACK_INTERVAL_US) return;

    // A new frame is claimed by its counter; the time is then claimed too, so
    // while the counter stands still (the swap above would go from a value to
    // itself for every thread) only one thread takes each 100 ms.
    if (frame != seen &&
        !FRAME_DRIVER.fallback_game_frame.compare_exchange_strong(seen, frame, std::memory_order_acq_rel))
        return;
    // Fails when another thread has moved the time since it was read above; that thread makes the
    // step and this one leaves.
    if (!FRAME_DRIVER.fallback_us.compare_exchange_strong(last, now, std::memory_order_acq_rel)) return;
    FRAME_DRIVER.fallback_steps.fetch_add(1, std::memory_order_relaxed);
    callback();
}

void apply_action_read_rule() {
    // fetch_add returns the old count, so calls 0, 64, 128 and so on try the fallback, and the
    // clock and game memory are not read on the calls between.
    if (FRAME_DRIVER.action_read_calls.fetch_add(1, std::memory_order_relaxed) % 64 == 0) apply_fallback_rule();
}

extern "C" __attribute__((ms_abi)) void mx_after_input_update() {
    FrameCallback callback = FRAME_DRIVER.frame_callback.load(std::memory_order_acquire);
    if (callback == nullptr) return;
    FRAME_DRIVER.input_update_us.store(now_us(), std::memory_order_relaxed);
    FRAME_DRIVER.input_update_steps.fetch_add(1, std::memory_order_relaxed);
    callback();
}

}  // namespace mx::controls
