/*
 * Starts the native pointer listener, logging whether it listens, and pumps its events so that
 * latched button presses reach MOUSE_EXCHANGE.
 */
#include "controls/input/native_pointer_stage.h"

#include "controls/exchange/mouse_exchange.h"
#include "host/native/pointer.h"

namespace mx::controls {

void start_native_pointer(const Step& step, RunLog& log) {
    native::PointerStart start = native::start_pointer_listener(step.now);
    switch (start.outcome) {
    case native::PointerStart::Outcome::not_tried:
        return;
    case native::PointerStart::Outcome::listening:
        log_run_line(log, "MOUSE listening: {}", start.text());
        return;
    case native::PointerStart::Outcome::not_listening:
        log_run_line(log, "MOUSE not listening ({}): no mouse; trying again in 10 s", start.text());
        return;
    }
}

void pump_native_pointer() {
    native::PointerPump pump = native::pump_pointer_events();
    // Or-ed in rather than stored, so presses latched earlier and not yet taken survive; a button
    // pressed twice before then still shows as one bit.
    if (pump.latches != 0) MOUSE_EXCHANGE.buttons.fetch_or(pump.latches, std::memory_order_acq_rel);
}

}  // namespace mx::controls
