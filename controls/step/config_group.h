#pragma once
// Group 3 of ControlsState: the loaded configuration, what the controls
// start copied from the game's action table, and the lookups derived from the
// configuration at each load.

#include <atomic>
#include <cstdint>
#include <optional>

#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/key_facts.h"
#include "controls/config/keys.h"
#include "controls/config/listed_actions.h"
#include "controls/config/model.h"
#include "controls/config/rebind_list.h"
#include "controls/step/native_key_table.h"

namespace mx::controls {

// The game's action hashes in table order, copied at start.
using ActionHashTable = Vec<config::ActionHash>;

// marlinox.ini as last seen: a change of either value reloads it.
struct ConfigStamp {
    bool exists = false;
    std::uint64_t write_time = 0;  // FILETIME
    std::uint64_t size = 0;
};

// A key for each way the foot chain moves; none where no key moves that way.
struct MovementKeys {
    std::optional<config::KeyCode> up;
    std::optional<config::KeyCode> down;
    std::optional<config::KeyCode> left;
    std::optional<config::KeyCode> right;
};

// None: nothing loaded yet. BuiltinDefault: the file could neither be
// written nor read, and the default text in the runtime serves until it can.
// File: a file has loaded in this process.
enum class ConfigSource : std::uint8_t { None, BuiltinDefault, File };

inline constexpr config::KeyCode DEFAULT_MENU_TAB_KEY = 0x51;                 // Q
inline constexpr std::uint32_t DEFAULT_FOOT_SIDE_KEYS = (0x44u << 16) | 0x41;  // D high, A low

struct ConfigGroup {
    config::Config config;
    // The stamp of the file whose bindings are in use, stored only once a
    // read succeeded; `exists` clear while the file is missing.
    ConfigStamp config_stamp;
    // The stamp of a file whose read failed and was reported: a file that
    // stays unreadable is tried at every examination and reported once.
    std::optional<ConfigStamp> unreadable_stamp;
    // Where the bindings in use came from. While no file has loaded, a
    // missing file gets the default written again at each examination.
    ConfigSource config_source = ConfigSource::None;
    // The slow step's examination of the file is with the file writer; the
    // first slow step after it loads what it found.
    std::uint8_t examining = 0;
    Vec<config::KeyCode> used_keys;  // ascending, no duplicates
    ActionHashTable action_table;
    // The actions the mouse routing looks up once, none when the table lacks one.
    std::optional<config::ActionIndex> open_wheel_menu_action;
    std::optional<config::ActionIndex> look_lr_action;
    std::optional<config::ActionIndex> look_ud_action;
    std::optional<config::ActionIndex> quick_select_x_action;
    std::optional<config::ActionIndex> radial_nav_lr_action;
    std::optional<config::ActionIndex> quick_select_y_action;
    std::optional<config::ActionIndex> radial_nav_ud_action;
    MovementKeys map_pan_keys;  // the movement keys that the [map] section leaves alone
    config::KeyCode menu_tab_key = DEFAULT_MENU_TAB_KEY;
    std::uint32_t foot_side_keys = DEFAULT_FOOT_SIDE_KEYS;  // left key low, right key high
    // The native bindings per action, resolved against the action table.
    NativeKeyTable native_key_table;
    // What the [native] lines say of each key, for the keys a step finds down.
    config::KeyFacts key_facts;
    // The [options] action lists, resolved: each distinct action once.
    config::ListedActions native_listed;
    config::ListedActions write_listed;
    config::ListedActions pressure_listed;
    // The rebind and rebind_copy options, resolved: each action's last one.
    config::ResolvedPatches rebind_patches;
    config::ResolvedPatches copy_patches;
};

// Copies of two settings for other threads: the pressure key is an Alt key,
// and [mouse] confine_cursor (for the game-window thread).
extern constinit std::atomic<std::uint8_t> pressure_key_is_alt;
extern constinit std::atomic<std::uint8_t> confine_cursor_now;

}  // namespace mx::controls
