#pragma once
// marlinox.ini into the controls: the default written when the file is
// absent, a reload when its write time or size changed, every problem in the
// run log, action names resolved against the game's table, and the keys the
// per-frame step derives from the bindings. A file that cannot be read
// leaves the bindings in use.
//
// The whole road of a save, and which thread takes each part of it:
//  - Noticing. Nothing watches the folder. The slow step (every 250 ms on
//    the frame thread, under the step lock) calls reload_config, which
//    checks the file every CONFIG_CHECK_INTERVAL_MS.
//  - Examining: the file's attributes queried (its write time and size are
//    the stamp), the default written when it is absent, the bytes read and
//    parsed (parse_config) when the stamp changed (examine_config). Once the
//    controls have started the file threads (host/process/file_writer.h),
//    the reader's thread makes the examination: reload_config hands it over
//    one slow step before the check is due and takes the answer at the
//    check, so the frame thread never waits on the disk nor parses a save
//    (a 1 MiB file's parse takes tens of ms). Without the reader's thread
//    the examination is made at once on the frame thread.
//  - Applying (apply_look: the parse's problems and the other run-log
//    lines, the action names, the derived keys, the new configuration) on
//    the frame thread, in the slow step, under the step lock; the next
//    per-frame step plays the new bindings.
// The controls start (load_config with `force`) makes both at once on the
// game thread that starts the controls. The key caps follow the same
// file on a road of their own (runtime/keycaps/reload.h).

#include <cstdint>
#include <optional>
#include <span>

#include "base/vec.h"
#include "controls/config/model.h"
#include "controls/engine/controls_state.h"
#include "controls/step/step.h"
#include "host/win/win_fns.h"

namespace mx::controls {

// Whether a failed attribute query means the file is absent.
struct ConfigFileCells {
    LazyWinFn get_last_error{"kernel32.dll", "GetLastError"};
};
extern constinit ConfigFileCells CONFIG_FILE_CELLS;

// Whether a file is there, told apart from a query that failed for another
// reason (only file or path not found is absence).
enum class FilePresence : std::uint8_t { Found, Absent, Failed };
FilePresence query_file_presence(const char16_t* path);

// A larger marlinox.ini is refused.
inline constexpr std::uint64_t CONFIG_SIZE_LIMIT = 1 << 20;

// A save is in use this long after it at most: the slow step checks the
// file this often (with the reader's thread, the examination is handed a
// slow step before the check, and so comes that much more often).
inline constexpr std::uint64_t CONFIG_CHECK_INTERVAL_MS = 1000;

// `force` reads the file even when its stamp is unchanged. Reads the pad
// hooks' flag; writes the configuration with what each load derives from it,
// the file's action names, the snap list, and lets go of the pending presses.
void load_config(const DriverGroup& driver, bool force, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                 OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log);
// The same with the groups of the whole state.
void load_config(ControlsState& state, bool force);

// The slow step's reload: every CONFIG_CHECK_INTERVAL_MS, a load of a
// changed file (examined on the reader's thread when it runs).
void reload_config(const SlowStep& slow, DriverGroup& driver, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                   OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log);

// Every key the configuration reacts to: each binding's key, the aim and
// pressure keys when set, each native binding's key; ascending, once each.
Vec<config::KeyCode> collect_used_keys(const config::Config& config);

// The keys derived at each load, from a configuration and its used keys.
MovementKeys compute_map_pan_keys(const config::Config& config, std::span<const config::KeyCode> used_keys);

// For each way the foot chain moves, the first key of `used_keys`
// (ascending) whose deciding binding moves that way; keyboard keys only, and
// with `skip_map_keys` the keys that also have targets in [map] are passed over.
MovementKeys find_movement_keys(const config::Config& config, std::span<const config::KeyCode> used_keys,
                                bool skip_map_keys);
config::KeyCode compute_menu_tab_key(const config::Config& config, std::span<const config::KeyCode> used_keys);
std::uint32_t compute_foot_side_keys(const config::Config& config, std::span<const config::KeyCode> used_keys);

}  // namespace mx::controls
