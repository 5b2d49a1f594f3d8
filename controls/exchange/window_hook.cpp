/*
 * Defines the shared window record, constant-initialised before any dynamic initialiser runs.
 */
#include "controls/exchange/window_hook.h"

namespace mx::controls {

constinit WindowHook WINDOW_HOOK;

}  // namespace mx::controls
