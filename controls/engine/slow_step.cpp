// The slow step's whole order. Each stage is a function of its feature's
// room that takes what it reads and writes by name; what a stage hands on is
// its result, bound here to a const local and passed to the stages after it.

#include "controls/engine/slow_step.h"

#include "controls/diagnostics/slow_diagnostics.h"
#include "controls/engine/slow_stages.h"
#include "controls/menus/menu_notices.h"
#include "controls/modes/weapons.h"
#include "controls/native/amount_keys.h"
#include "controls/native/device_lists.h"
#include "controls/native/hidden_rebinds.h"
#include "controls/native/keyboard_device.h"
#include "controls/native/native_bindings.h"
#include "controls/native/rebinds.h"
#include "controls/engine/load_config.h"
#include "controls/step/run_log.h"

namespace mx::controls {

void run_slow_step(ControlsState& state, float fov) {
    const SlowStep slow = begin_slow_step(fov);

    // The groups, each bound once: a stage gets the ones it reads as const,
    // the ones it writes as they are. Only the reload writes the
    // configuration.
    const ConfigGroup& config = state;
    ConfigGroup& config_g = state;
    DriverGroup& driver = state;
    RunLog& log = state.run_log;
    const GameStateGroup& game_g = state;
    const KeyTablesGroup& key_tables_g = state;
    BindingEngineGroup& engine_g = state;
    OutputGroup& outputs_g = state;
    DeviceModeGroup& device_g = state;
    MouseRoutingGroup& routing_g = state;
    WeaponsGroup& weapons_g = state;
    InGameMenusGroup& menus_g = state;
    DiagnosticsGroup& diagnostics_g = state;
    NativeMapperGroup& mapper_g = state;
    RebindsGroup& rebinds_g = state;
    KeyboardDeviceGroup& keyboard_g = state;

    // 2. Drain the hidden-mapping slots; the wheel and focus keys.
    HiddenDrain drain;
    drain_hidden_mappings(config, drain);
    // 3. Hidden-mapping rebinds.
    rebind_hidden_mappings(slow, config, drain, mapper_g, log);
    // 4. Weapon-slot refresh; the menus' notices: the focus-tree files, the
    //    bounds a menu search stopped at.
    refresh_weapon_slots(slow, driver, game_g, weapons_g, log);
    report_focus_tree_files(menus_g, log);
    report_menu_search_bounds(menus_g, log);
    // 5. Read recording (READS).
    record_reads(slow, config, game_g, diagnostics_g, log);
    // 6. Configuration reload, every 1000 ms.
    reload_config(slow, driver, config_g, engine_g, outputs_g, diagnostics_g, log);
    // 6b. The write_watch option into the diagnostics, on every run.
    apply_write_watch_option(config, diagnostics_g);
    // 7. Zoom factor from the field of view.
    set_zoom_factor(slow, routing_g);
    // 8. Source rebinds (REBIND).
    apply_source_rebinds(slow, config, rebinds_g, log);
    // 9. Native keyboard bindings, device binding lists, the keyboard device
    //    (and the host key filter at its first attach).
    collect_native_keys(config, outputs_g, mapper_g, log);
    const AmountSwaps amount = choose_amount_keys(slow, config, keyboard_g, mapper_g);
    const DeviceLists lists = switch_device_lists(slow, mapper_g, device_g, log);
    const KeyboardAttach keyboard = attach_keyboard_device(slow, mapper_g, driver, keyboard_g, log);
    if (driver.install_key_filter != nullptr) driver.install_key_filter(keyboard.filter_list, keyboard.filter_handler);
    const NativeBound bound = bind_native_keys(slow, lists, keyboard, mapper_g, outputs_g, log);
    // 10. Bindings dump, trace and status lines (BINDDUMP).
    dump_bindings(slow, mapper_g, diagnostics_g, log);
    // 11. Amount-key flags; the routing rebuild and the KEYBIND summary.
    set_amount_key_flags(keyboard_g, mapper_g, amount);
    report_native_keys(slow, mapper_g, bound, log);
    // 12. Rebind copies (REBIND_COPY).
    apply_rebind_copies(slow, config, rebinds_g, log);
    // 13. Action scan (SCAN).
    scan_action(slow, config, key_tables_g, diagnostics_g, log);
    // 14. The per-frame step again after a stall; the FRAME statistics.
    const StallStep stall = rerun_stalled_step(slow, state);
    report_frame_statistics(slow, stall, driver, log);
    // 15. Run-log flush.
    flush_run_log(log);
}

}  // namespace mx::controls
