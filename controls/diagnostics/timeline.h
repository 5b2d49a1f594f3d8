#pragma once
// The per-frame lines of an F8 recording: a picture line whenever the
// controls' picture changes (or the mouse moved), a CONTEXTS line when the
// set of the game's active input contexts changed (checked every 250 ms), an
// EQUIPPED line when the watched equipped block changed; then the frame's
// text handed to the recording file.

#include <cstdint>
#include <string_view>

#include "base/string.h"
#include "controls/bindings/output_state.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/step/config_group.h"
#include "controls/step/down_keys.h"
#include "controls/step/step.h"

namespace mx::controls {

// What the picture line shows beside the keys and the values: the state as
// the DOWN lines name it, and the mouse counts taken in this step.
struct TimelinePicture {
    std::string_view state_name;
    std::string_view suffix;
    std::int32_t mouse_dx = 0;
    std::int32_t mouse_dy = 0;
};

// Stage 22's part while a recording runs: composes the frame's text and
// appends it (also when empty).
void write_timeline_step(const Step& step, const ConfigGroup& config, const OutputGroup& outputs_g,
                         const TimelinePicture& picture, DiagnosticsGroup& diagnostics_g, const DownKeys& keys);

// One frame's text (zero or more whole lines) to the recording file, in
// pieces of at most 16 MiB; a failed or short write drops the rest and marks
// the recording failed. The file is flushed when the frame's lines take the
// count to or past a multiple of 64.
void append_timeline_text(Timeline& timeline, std::string_view text);

// The CONTEXTS check alone (the read of the game's contexts and the line
// when they changed), for the benchmark.
void check_timeline_contexts(const ConfigGroup& config, Timeline& timeline, std::uint64_t game_base,
                             std::uint64_t t, String& text);

}  // namespace mx::controls
