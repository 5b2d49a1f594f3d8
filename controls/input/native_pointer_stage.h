#pragma once
// Stages 1 and 2 of the per-frame step on the native host: start (or retry)
// the display-server pointer listener and log the outcome; pump its events
// and hand the presses it latched to the mouse exchange (MOUSE_EXCHANGE's
// button latches). Both do nothing outside the native host.

#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

void start_native_pointer(const Step& step, RunLog& log);
void pump_native_pointer();

}  // namespace mx::controls
