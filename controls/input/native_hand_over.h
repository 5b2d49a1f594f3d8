#pragma once
// Stage 3a, native host only: the display server's pointer into the mouse
// exchange (whole motion counts, wheel notches, the event count). Writes
// MOUSE_EXCHANGE and takes NATIVE_POINTER's counts.

namespace mx::controls {

// Runs on the native host only (the caller checks).
void hand_over_native_pointer();

}  // namespace mx::controls
