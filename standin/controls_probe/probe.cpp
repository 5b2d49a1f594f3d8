// The controls probe: the runtime's code linked as marlinox.dll is, plus one
// export through which the stand-in game starts the controls once its own
// data (the action table, the camera functions) is in place, standing in
// for the game's first UI file lookup.

#include <cstdint>

#include "controls/start/start_controls.h"

extern "C" {

// Low byte: 1 when the controls started; above it the run log's number.
__declspec(dllexport) std::uint64_t mx_probe_start_controls() {
    mx::controls::ControlsStart started = mx::controls::start_controls();
    return (std::uint64_t{started.run_log_number} << 8) | (started.started ? 1 : 0);
}

}  // extern "C"
