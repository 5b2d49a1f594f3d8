/*
 * Times the slow step, runs the per-frame step in its place after a stall, and logs how many steps
 * ran and what drove them. One clock reading serves all three stages, so their intervals agree.
 * The rerun comes before the statistics, which take its result to mark the line as stalled.
 */
#include "controls/engine/slow_stages.h"

#include "base/format.h"
#include "controls/engine/frame_step.h"
#include "controls/exchange/frame_driver_state.h"
#include "host/game/game_image.h"
#include "host/process/clock.h"

namespace mx::controls {

SlowStep begin_slow_step(float fov) {
    SlowStep slow;
    slow.now_us = now_us();
    slow.now_ms = slow.now_us / 1000;
    slow.fov = fov;
    slow.game_base = game_image_base();
    return slow;
}

StallStep rerun_stalled_step(const SlowStep& slow, ControlsState& state) {
    const DriverGroup& driver = state;
    const std::uint64_t now = slow.now_ms;
    // The middle test keeps the unsigned subtraction from wrapping when the last step is later
    // than this reading. A step begun at 5000 ms is rerun from 6001 on.
    if (driver.frame_source != 1 || now < driver.last_step_ms || now - driver.last_step_ms < STALLED_STEP_MS)
        return {.stalled = false};
    run_frame_step(state);
    return {.stalled = true};
}

void report_frame_statistics(const SlowStep& slow, const StallStep& stall, DriverGroup& driver, RunLog& log) {
    const std::uint64_t now = slow.now_ms;
    if (now < driver.last_stats_ms + FRAME_STATS_INTERVAL_MS) return;

    // Each exchange reads and zeroes its counter at once, so a step counted meanwhile falls into
    // the next interval instead of being lost.
    struct Source {
        std::uint32_t steps;
        std::string_view name;
    } sources[] = {
        {FRAME_DRIVER.input_update_steps.exchange(0, std::memory_order_relaxed), "the input update"},
        {FRAME_DRIVER.pad_update_steps.exchange(0, std::memory_order_relaxed), "the pad update"},
        {FRAME_DRIVER.fallback_steps.exchange(0, std::memory_order_relaxed), "the camera / action reads"},
    };
    // Sources without steps are left out: 300, 0 and 12 give " (300 from the input update, 12 from
    // the camera / action reads)"; all zero leaves no brackets.
    String list;
    for (const Source& source : sources) {
        if (source.steps == 0) continue;
        list.append(list.empty() ? " (" : ", ");
        format_append(list, "{} from {}", source.steps, source.name);
    }
    if (!list.empty()) list.push_back(')');

    // The clock's zero is arbitrary: the first interval counts from the
    // state's creation, not from 0.
    std::uint64_t since = driver.last_stats_ms != 0 ? driver.last_stats_ms : driver.created_ms;
    log_run_line(log, "FRAME {} per-frame steps in the last {} ms{}{}", driver.step_count, now > since ? now - since : 0,
                 list.view(), stall.stalled ? " (stalled: running from the slow work)" : "");
    driver.step_count = 0;
    driver.last_stats_ms = now;
}

}  // namespace mx::controls
