/*
 * Turns the mouse counters and camera sums into MOUSE lines of the run log.
 * report_mouse_statistics runs once per step, holds step.now against two clocks in
 * MouseRoutingGroup and calls the report that is due. The input counters are running totals,
 * compared with a snapshot, while the look redirect's sums are taken out of MOUSE_EXCHANGE and
 * left at 0. The direct and look cameras' sums come from camera_sums, cleared when its window
 * ends.
 */
#include "controls/mouse/mouse_statistics.h"

#include <atomic>
#include <string_view>

#include "controls/game/game_actions.h"
#include "controls/step/step_log.h"
#include "controls/exchange/mouse_exchange.h"
#include "host/native/native_host.h"

namespace mx::controls {
namespace {

constexpr auto ACQUIRE = std::memory_order_acquire;
// The look redirect sums its turn in thousandths of a radian.
constexpr float MILLIRADIANS_TO_DEGREES = 0.0572958f;
constexpr float RADIANS_TO_DEGREES = 57.29578f;

// The status arrives as a bare byte, so a value without a case here still yields a word, "off".
std::string_view raw_status_word(std::uint8_t status) {
    switch (static_cast<RawThreadStatus>(status)) {
    case RawThreadStatus::Starting: return "starting";
    case RawThreadStatus::Active: return "active";
    case RawThreadStatus::Ended: return "fallback";
    default: return "off";
    }
}

std::string_view camera_word(config::CameraMode mode) {
    switch (mode) {
    case config::CameraMode::Native: return "native";
    case config::CameraMode::Direct: return "direct";
    case config::CameraMode::Look: return "look";
    default: return "off";
    }
}

void report_input_counters(const Step& step, const DriverGroup& driver, const PointerStep& pointer,
                           MouseRoutingGroup& routing, RunLog& log, bool native) {
    const MouseExchange& m = MOUSE_EXCHANGE;
    const bool focus = pointer.focus;
    // input_snapshot uses this same order, so the two must change together. These are four
    // separate loads: one line may mix counts from slightly different moments.
    const std::uint32_t c[4] = {m.events_seen.load(ACQUIRE), m.moves_read.load(ACQUIRE), m.reads_failed.load(ACQUIRE),
                                m.absolute_ignored.load(ACQUIRE)};
    bool same = true;
    for (int i = 0; i < 4; ++i) same = same && c[i] == routing.input_snapshot[i];
    if (same) {
        // Unchanged counters with c[0] at 0 mean no event has come yet. With created_ms at 1000
        // the warning can come from 16001 on, at the next input report that finds the focus.
        if (c[0] == 0 && focus && routing.silence_warned == 0 &&
            step.now > driver.created_ms + SILENCE_WARNING_MS) {
            routing.silence_warned = 1;
            if (native)
                log_step_line(log, step.now,
                              "MOUSE nothing has come from the display server in 15 s (click into the game's window once)");
            else
                log_step_line(log, step.now,
                              "MOUSE no WM_INPUT has reached the mod's window hook in 15 s (does the host pass raw "
                              "mouse input? does the hook sit on the right window?)");
        }
        return;
    }
    // Not part of the comparison above: a new error code alone writes no line.
    const std::uint32_t last_error = m.last_read_error.load(ACQUIRE);
    if (native)
        log_step_line(log, step.now,
                      "MOUSE input so far: {} events seen, {} moves read, {} reads failed (last {}), {} absolute "
                      "(ignored); focus {}",
                      c[0], c[1], c[2], last_error, c[3], focus);
    else
        log_step_line(log, step.now,
                      "MOUSE input so far: {} WM_INPUT seen ({} raw-thread, status={}), {} moves read, {} reads "
                      "failed (last {}), {} absolute (ignored); focus {}",
                      c[0], m.raw_thread_events.load(ACQUIRE), raw_status_word(m.raw_thread_status.load(ACQUIRE)),
                      c[1], c[2], last_error, c[3], focus);
    // Stored from c, not loaded again, so events that arrive during the logging still count as a
    // change next time.
    for (int i = 0; i < 4; ++i) routing.input_snapshot[i] = c[i];
}

void report_camera(const Step& step, const ConfigGroup& config, MouseRoutingGroup& routing, RunLog& log) {
    MouseExchange& m = MOUSE_EXCHANGE;
    // Exchanged, so no count is reported twice.
    const std::uint32_t calls = m.look_calls.exchange(0, std::memory_order_acq_rel);
    const std::int32_t tx = m.look_taken_x.exchange(0, std::memory_order_acq_rel);
    const std::int32_t ty = m.look_taken_y.exchange(0, std::memory_order_acq_rel);
    const std::int32_t rx = m.look_turned_x.exchange(0, std::memory_order_acq_rel);
    const std::int32_t ry = m.look_turned_y.exchange(0, std::memory_order_acq_rel);
    // The sums are already taken, so a window without counts passes nothing on to the next. rx =
    // 100 prints as +5.7°.
    if (tx != 0 || ty != 0)
        log_step_line(log, step.now,
                      "MOUSE 1s (native): counts {:+},{:+} | turned heading {:+.1}° pitch {:+.1}° | camera look "
                      "updates {}",
                      tx, ty, static_cast<float>(rx) * MILLIRADIANS_TO_DEGREES,
                      static_cast<float>(ry) * MILLIRADIANS_TO_DEGREES, calls);

    const std::uint32_t counter = read_game_frame(step.game_base);
    // Unsigned subtraction survives a wrap of the counter: from 0xFFFFFFFE to 3 is 5 frames. The
    // counter and step_ticks are renewed even when no cadence line is written, so the numbers
    // cover one window.
    const std::uint32_t frames = counter - routing.last_game_frame;
    routing.last_game_frame = counter;
    const std::uint32_t ticks = routing.step_ticks;
    routing.step_ticks = 0;

    const CameraSums& s = routing.camera_sums;
    if (s.counts_x != 0.0f || s.counts_y != 0.0f) {
        log_step_line(log, step.now, "MOUSE cadence: {} mod ticks, {} game frames in {} ms", ticks, frames,
                      step.now - routing.stats_ms);
        log_step_line(log, step.now,
                      "MOUSE 1s ({}): counts {:+},{:+} | asked heading {:+.1}° pitch {:+.1}° | camera moved "
                      "{:+.1}° / {:+.1}° | raw events {}",
                      camera_word(config.config.mouse.camera), static_cast<std::int64_t>(s.counts_x),
                      static_cast<std::int64_t>(s.counts_y), s.asked_heading * RADIANS_TO_DEGREES,
                      s.asked_pitch * RADIANS_TO_DEGREES, s.moved_heading * RADIANS_TO_DEGREES,
                      s.moved_pitch * RADIANS_TO_DEGREES, m.moves_read.load(ACQUIRE));
    }
    // Cleared after the lines above, since s refers to camera_sums and the cadence line needs the
    // old stats_ms. The next window starts at step.now, so a long pause gives one late report, not
    // a burst.
    routing.camera_sums = {};
    routing.stats_ms = step.now;
}

}  // namespace

void report_mouse_statistics(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                             const PointerStep& pointer, MouseRoutingGroup& routing, RunLog& log) {
    if (step.now >= routing.input_report_ms + INPUT_REPORT_MS) {
        routing.input_report_ms = step.now;
        report_input_counters(step, driver, pointer, routing, log, native_host_active());
    }
    // Counted before the check, so the step that closes a window is part of it.
    ++routing.step_ticks;
    if (step.now >= routing.stats_ms + CAMERA_REPORT_MS) report_camera(step, config, routing, log);
}

}  // namespace mx::controls
