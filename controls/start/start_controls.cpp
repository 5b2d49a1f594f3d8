/*
 * Brings the controls up in one pass, with a gate early on. A run log is opened and the game's
 * action table is copied and checked; if one known entry is not where it belongs, the log is
 * closed and no hook is installed. Past the gate, the hooks go in first, then a local
 * ControlsState collects their results, the mouse sources, the action indices and the
 * configuration. That state is moved into CONTROLS_SLOT, and the frame callback is stored last
 * because it relies on the published state.
 */
#include "controls/start/start_controls.h"

#include "base/format.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/engine/controls_slot.h"
#include "controls/engine/frame_driver.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/code_checks.h"
#include "controls/hooks/hook_groups.h"
#include "controls/engine/load_config.h"
#include "controls/start/quarn_check.h"
#include "controls/step/run_log.h"
#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/process/game_folder.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/native/native_start.h"
#include "host/process/paths.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::controls {
namespace {

// Offsets from the image base, not addresses: image + ACTION_TABLE_RVA is where the table is read.
constexpr std::uint32_t ACTION_TABLE_RVA = 0x6191240;
constexpr config::ActionIndex ATTACK_INDEX = 0x33;
// All four must match before the camera is driven directly; one mismatch turns that off but does
// not stop the start.
constexpr std::uint32_t CAMERA_FUNCTIONS[] = {0x422C810, 0x422C950, 0x422CE20, 0x422CFC0};

WidePath run_log_path(const GameFolder& folder, std::uint32_t n) {
    String name = format("marlinox-run{}.log", n);
    return join_wide_path(folder, name.view());
}

// Serves as an existence test; the attributes themselves are ignored. A missing query function or
// a failed query counts as absent, so the number search in open_run_log ends there.
bool has_attributes(const WidePath& path) {
    auto query = required<win::GetFileAttributesExWFn>(RequiredFn::GetFileAttributesExW);
    unsigned char info[win::FILE_ATTRIBUTE_DATA_SIZE];
    return query != nullptr && query(path.c_str(), win::GET_FILE_EX_INFO_STANDARD, info) != 0;
}

// Takes the lowest free number: with run1 and run3 present it picks 2. The loop ends at
// LAST_RUN_LOG_NUMBER without testing that file.
RunLog open_run_log(std::uint32_t& number) {
    GameFolder folder = find_game_folder();
    std::uint32_t n = 1;
    while (n < LAST_RUN_LOG_NUMBER && has_attributes(run_log_path(folder, n))) ++n;
    // Set before the file is created, so the caller gets a number even when the log can't be
    // opened.
    number = n;

    RunLog log;
    auto create = required<win::CreateFileWFn>(RequiredFn::CreateFileW);
    if (create != nullptr) {
        // CREATE_ALWAYS empties an existing file, which is what lets the last number be reused.
        // Sharing for reading lets the log be viewed while it is open.
        win::Handle file = create(run_log_path(folder, n).c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr,
                                  win::CREATE_ALWAYS, win::FILE_ATTRIBUTE_NORMAL, nullptr);
        // CreateFileW reports failure with the invalid handle, not null, so both are ruled out
        // before the log is marked open.
        if (file != nullptr && file != win::invalid_handle()) {
            log.open = 1;
            log.handle = reinterpret_cast<std::uint64_t>(file);
        }
    }
    log.start_ms = now_ms();
    return log;
}

ActionHashTable copy_action_table(std::uint64_t image) {
    ActionHashTable table;
    table.resize(config::ACTION_COUNT, 0);
    // One block; an unreadable table stays all zero and fails the check.
    if (!read_game_memory(image + ACTION_TABLE_RVA, table.data(), table.size() * sizeof(config::ActionHash)))
        for (config::ActionHash& hash : table) hash = 0;
    return table;
}

// The raw-input read function and the text that names it.
std::string_view find_raw_input_source(std::uint64_t& reader) {
    // Cleared first, so the native host and "not found" returns both leave 0, meaning no function
    // to store.
    reader = 0;
    if (is_native_host_process()) return "from the display server (native host)";
    if (std::uintptr_t user32 = find_loaded_module("user32.dll")) {
        reader = find_export(user32, "GetRawInputData");
        if (reader != 0) return "user32 GetRawInputData";
    }
    // Reached only when user32 is not loaded or lacks the export.
    if (std::uintptr_t win32u = find_loaded_module("win32u.dll")) {
        reader = find_export(win32u, "NtUserGetRawInputData");
        if (reader != 0) return "win32u NtUserGetRawInputData";
    }
    // check_mouse_sources searches this text for "not found" to turn the direct camera off, so the
    // wording is part of the logic.
    return "GetRawInputData not found: no mouse camera";
}

void check_mouse_sources(ControlsState& state, std::uint64_t image) {
    std::uint64_t reader = 0;
    std::string_view source = find_raw_input_source(reader);
    if (reader != 0) MOUSE_EXCHANGE.raw_read_fn.store(reader, std::memory_order_release);
    bool cameras_match = true;
    for (std::uint32_t rva : CAMERA_FUNCTIONS) cameras_match = cameras_match && game_code_matches(image, rva);
    // Needs both the camera code and a mouse source. On a native host reader is 0 but the text has
    // no "not found", so the direct camera can still be on.
    state.direct_camera = cameras_match && source.find("not found") == std::string_view::npos ? 1 : 0;
    log_run_line(state.run_log, "MOUSE raw input: {}; camera functions {}", source,
                 cameras_match ? "match the supported build" : "DIFFERENT (direct camera off)");
}

// Searches the copy in state.action_table, so the table has to be moved into the state before this
// runs.
void look_up_actions(ControlsState& state) {
    auto find = [&](std::string_view name) { return config::find_action(state.action_table, name); };
    state.open_wheel_menu_action = find("OPEN_WHEEL_MENU");
    state.look_lr_action = find("LOOK_LR");
    state.look_ud_action = find("LOOK_UD");
    state.quick_select_x_action = find("HUD_QUICK_SELECT_RIGHT_AXIS_X");
    state.radial_nav_lr_action = find("RADIAL_MENU_NAV_LR");
    state.quick_select_y_action = find("HUD_QUICK_SELECT_RIGHT_AXIS_Y");
    state.radial_nav_ud_action = find("RADIAL_MENU_NAV_UD");
}

// Tests the input update first, so it is the one named when both hooks are in.
std::string_view frame_source_text(const HookFlags& flags) {
    if (flags.input_update != 0) return "the game's input update (once per game frame)";
    if (flags.pad != 0) return "the game's pad update (only while a pad is there; else the camera / action reads)";
    return "nowhere (input update and pad hooks missing)";
}

}  // namespace

ControlsStart start_controls() {
    ControlsStart result;
    const std::uint64_t image = game_image_base();
    // The first game thread the runtime runs on outside the loader lock:
    // from here the disk's work leaves the game's threads. Also for the key
    // caps when the controls refuse to start.
    (void)start_file_writer();

    RunLog log = open_run_log(result.run_log_number);

    ActionHashTable table = copy_action_table(image);
    log_run_line(log, "START marlinox base={:#x}", image);
    // One entry stands for the whole table: index 0x33 must hold the hash of INPUT_ATTACK. The
    // return below comes before install_hook_groups.
    if (table[ATTACK_INDEX] != config::action_hash("INPUT_ATTACK")) {
        log_run_line(log,
                     "WARNING: action table does not match the supported build (INPUT_ATTACK not at 0x33); not "
                     "starting");
        flush_run_log_here(log);
        close_run_log(log);
        return result;
    }

    // The redirects can run as soon as their sites are written: their game
    // base and an empty table come first.
    ACTION_OVERRIDES.game_base.store(image, std::memory_order_release);
    publish_empty_overrides(ACTION_OVERRIDES);

    HookGroupsResult hooks = install_hook_groups(image, log);

    ControlsState state;
    // The log and the table are moved, so from here on only state.run_log and state.action_table
    // may be used.
    state.run_log = static_cast<RunLog&&>(log);
    state.action_table = static_cast<ActionHashTable&&>(table);
    state.hook_flags = hooks.hook_flags;
    state.map_hooked = hooks.map_hooked;
    state.weapons_on = hooks.weapons_on;
    state.menu_hover_on = hooks.menu_hover_on;
    state.install_key_filter = hooks.install_key_filter;
    state.created_ms = now_ms();
    state.stats_ms = state.created_ms;

    check_mouse_sources(state, image);
    look_up_actions(state);

    // Comes before check_quarn_mode, which follows the quarn option.
    load_config(state, true);
    state.next_config_check_ms = now_ms() + 1000;

    // The player is told in the game, once the world is there, that the
    // launcher's own mode was switched off and needs a restart.
    if (check_quarn_mode(state) == QuarnOutcome::SwitchedOff) state.quarn_notice.arm();

    flush_run_log_here(state.run_log);
    state.frame_source = state.hook_flags.input_update != 0 || state.hook_flags.pad != 0 ? 1 : 0;
    log_run_line(state.run_log, "FRAME per-frame step from {}", frame_source_text(state.hook_flags));
    flush_run_log_here(state.run_log);

    // Read out now because the next line moves the state away.
    bool has_frame_source = state.frame_source == 1;
    CONTROLS_SLOT.publish(static_cast<ControlsState&&>(state));
    // After the publish: the first drive_frame always finds the state.
    if (has_frame_source) FRAME_DRIVER.frame_callback.store(&drive_frame, std::memory_order_release);
    // Also true without a frame source: the state is published, but no frame callback is stored.
    result.started = true;
    return result;
}

}  // namespace mx::controls
