#pragma once
// The F8 recording's start and stop: the file marlinox-timeline-<n>.txt in
// the game folder, its header and closing summary, and the write watch on
// the equipped weapon's two words while a recording runs with the
// write_watch option on. The frames between are timeline.h's. Frame thread
// only, under the step lock.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/string.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/step/run_log.h"
#include "host/process/file_writer.h"

namespace mx::controls {

// Recordings attempted since the runtime was loaded; the next one's number is
// this plus 1. A start whose file cannot be created uses its number up too.
extern constinit std::atomic<std::uint32_t> TIMELINE_COUNT;

// Opens a recording into `diagnostics_g.timeline`, which must be empty, and returns
// the run log's line: the start line, or "F8 recording: could not create the
// file" (the recording then stays empty), once the file writer has made the
// create. The frames' text waits in memory until then.
PendingLine start_timeline(DiagnosticsGroup& diagnostics_g, std::uint64_t game_base, std::string_view state_line);

// Once the file writer has said whether it created the recording's file:
// with the file, the watch armed (when asked) and the header and the held
// text handed to it; without, the recording emptied (its start line said
// so). False when no recording runs (any longer): an F8 press then starts
// one.
bool settle_recording(DiagnosticsGroup& diagnostics_g);

// The hand-off of the recording's file.
FileWrite recording_file(const Timeline& timeline, bool flush, bool close);

// Hands the summary to the file writer with the file's flush and close,
// empties `diagnostics_g.timeline` and returns the stop line, which says
// FAILED when a write of the file failed; empty when no recording runs. The
// watch is disarmed and summarised when the start armed it or the option is
// on now. A stop before the writer made the create arms the watch first
// when the start asked for it, so the header has its line.
PendingLine stop_timeline(DiagnosticsGroup& diagnostics_g, std::uint64_t game_base);

}  // namespace mx::controls
