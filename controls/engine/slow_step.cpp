#include "controls/engine/slow_step.h"

#include "controls/engine/frame_step.h"
#include "controls/engine/slow_stages.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/start/load_config.h"
#include "controls/modes/weapons.h"
#include "controls/step/run_log.h"
#include "host/game/game_image.h"
#include "host/process/clock.h"

namespace mx::controls {

void run_slow_step(ControlsState& state, float fov) {
    SlowStep step;
    step.now_us = now_us();
    step.now_ms = step.now_us / 1000;
    step.fov = fov;

    slow_drain_hidden_mappings(state, step);
    slow_rebind_hidden_mappings(state, step);
    slow_weapon_slots(state, step);
    slow_read_recording(state, step);
    slow_config_reload(state, step);
    slow_write_watch_option(state, step);
    slow_zoom_factor(state, step);
    slow_source_rebinds(state, step);
    slow_native_bindings(state, step);
    slow_bindings_dump(state, step);
    slow_routing_rebuild(state, step);
    slow_rebind_copies(state, step);
    slow_action_scan(state, step);
    slow_frame_statistics(state, step);
    slow_flush_run_log(state, step);
}

void slow_weapon_slots(ControlsState& state, SlowStep& step) {
    refresh_weapon_slots(state, step.now_ms, game_image_base());
}

void slow_config_reload(ControlsState& state, SlowStep& step) {
    if (step.now_ms < state.next_config_check_ms) return;
    state.next_config_check_ms = step.now_ms + CONFIG_CHECK_INTERVAL_MS;
    load_config(state, false);
}

void slow_frame_statistics(ControlsState& state, SlowStep& step) {
    const std::uint64_t now = step.now_ms;
    if (state.frame_source == 1 && now >= state.last_step_ms && now - state.last_step_ms >= STALLED_STEP_MS) {
        run_frame_step(state);
        step.stalled = true;
    }
    if (now < state.last_stats_ms + FRAME_STATS_INTERVAL_MS) return;

    struct Source {
        std::uint32_t steps;
        std::string_view name;
    } sources[] = {
        {FRAME_DRIVER.input_update_steps.exchange(0, std::memory_order_relaxed), "the input update"},
        {FRAME_DRIVER.pad_update_steps.exchange(0, std::memory_order_relaxed), "the pad update"},
        {FRAME_DRIVER.fallback_steps.exchange(0, std::memory_order_relaxed), "the camera / action reads"},
    };
    String list;
    for (const Source& source : sources) {
        if (source.steps == 0) continue;
        list.append(list.empty() ? " (" : ", ");
        format_append(list, "{} from {}", source.steps, source.name);
    }
    if (!list.empty()) list.push_back(')');

    // The clock's zero is arbitrary: the first interval counts from the
    // state's creation, not from 0.
    std::uint64_t since = state.last_stats_ms != 0 ? state.last_stats_ms : state.created_ms;
    log_run_line(state.run_log, "FRAME {} per-frame steps in the last {} ms{}{}", state.step_count,
                 now > since ? now - since : 0, list.view(),
                 step.stalled ? " (stalled: running from the slow work)" : "");
    state.step_count = 0;
    state.last_stats_ms = now;
}

void slow_flush_run_log(ControlsState& state, SlowStep&) {
    if (!state.run_log.buffer.empty()) flush_run_log(state.run_log);
}

}  // namespace mx::controls
