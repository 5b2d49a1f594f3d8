#pragma once
// The slow step's diagnostics: the read recording (READS), the one-time
// dump of the game's own key and button bindings (BINDDUMP and its file),
// and the scan of one action's game object (SCAN).

#include <cstdint>
#include <span>

#include "base/vec.h"
#include "controls/bindings/key_tables.h"
#include "controls/config/actions.h"
#include "controls/diagnostics/diagnostics_group.h"
#include "controls/input/game_state_group.h"
#include "controls/native/mapper_group.h"
#include "controls/step/config_group.h"
#include "controls/step/run_log.h"
#include "controls/step/step.h"

namespace mx::controls {

inline constexpr std::string_view BINDINGS_DUMP_NAME = "marlinox-bindings-dump.tsv";

// A binding of the game's that the runtime replaced by one of its own: the
// dump shows the game's.
struct ReplacedBinding {
    config::ActionIndex action = 0;
    std::uint64_t runtime_binding = 0;
    std::uint64_t game_binding = 0;
};

// Stage 5: follows log_reads with the read watch's flag bit and, every
// 500 ms while on, logs which actions started and stopped being read.
void record_reads(const SlowStep& slow, const ConfigGroup& config, const GameStateGroup& game_g,
                  DiagnosticsGroup& diagnostics_g, RunLog& log);

// Stage 6b: the write_watch option into the diagnostics, on every run.
void apply_write_watch_option(const ConfigGroup& config, DiagnosticsGroup& diagnostics_g);

// Stage 10: the dump, once per controls start, while the game's rebind
// byte is 0.
void dump_bindings(const SlowStep& slow, std::span<const ReplacedBinding> replaced, DiagnosticsGroup& diagnostics_g,
                   RunLog& log);
// The same with the runtime's native key and axis bindings in force, so
// their mappings show the game's bindings they replaced.
void dump_bindings(const SlowStep& slow, const NativeMapperGroup& mapper_g, DiagnosticsGroup& diagnostics_g,
                   RunLog& log);
// Appends the runtime's bindings that stand in the game's mappings in
// place of the game's own: each native key's and native axis's.
void collect_replaced_bindings(const NativeMapperGroup& mapper_g, Vec<ReplacedBinding>& out);
// The dump's text; `with_mappings` counts the actions that have mappings.
String bindings_dump_text(std::uint64_t game_base, std::span<const ReplacedBinding> replaced,
                          std::uint32_t& with_mappings);

// Stage 13: the scan of the scan_action option's action, once per new name.
void scan_action(const SlowStep& slow, const ConfigGroup& config, const KeyTablesGroup& key_tables_g,
                 DiagnosticsGroup& diagnostics_g, RunLog& log);

}  // namespace mx::controls
