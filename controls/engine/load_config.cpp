#include "controls/engine/load_config.h"

#include <cstring>
#include <utility>

#include "base/text.h"
#include "controls/bindings/section_chain.h"
#include "controls/config/grammar.h"
#include "controls/config/index_table.h"
#include "controls/config/listed_actions.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/engine/frame_driver.h"
#include "controls/native/native_bindings.h"
#include "controls/step/capped_list.h"
#include "controls/step/run_log.h"
#include "default_ini.h"
#include "host/process/file_writer.h"
#include "host/process/files.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"

namespace mx::controls {

constinit ConfigFileCells CONFIG_FILE_CELLS;
constinit std::atomic<std::uint8_t> pressure_key_is_alt{0};
constinit std::atomic<std::uint8_t> confine_cursor_now{0};

namespace {

using config::BindingTarget;
using config::Config;
using config::ConfigSection;
using config::KeyBinding;
using config::KeyCode;
using config::TargetKind;

constexpr std::string_view CONFIG_NAME = "marlinox.ini";
constexpr KeyCode F13 = 0x7C;
constexpr win::Dword ERROR_FILE_NOT_FOUND = 2;
constexpr win::Dword ERROR_PATH_NOT_FOUND = 3;

using GetLastErrorFn = win::Dword(MX_WINAPI*)();

enum class Attributes : std::uint8_t { Found, Absent, Failed };

// One standard-information query; `stamp` is filled when found.
Attributes query_attributes(const char16_t* path, ConfigStamp& stamp) {
    auto query = required<win::GetFileAttributesExWFn>(RequiredFn::GetFileAttributesExW);
    unsigned char info[win::FILE_ATTRIBUTE_DATA_SIZE] = {};
    if (query != nullptr && query(path, win::GET_FILE_EX_INFO_STANDARD, info) != 0) {
        std::uint32_t time_low, time_high, size_high, size_low;
        std::memcpy(&time_low, info + 20, 4);
        std::memcpy(&time_high, info + 24, 4);
        std::memcpy(&size_high, info + 28, 4);
        std::memcpy(&size_low, info + 32, 4);
        stamp = {true, (std::uint64_t{time_high} << 32) | time_low, (std::uint64_t{size_high} << 32) | size_low};
        return Attributes::Found;
    }
    stamp = {};
    // A passing failure (access denied, a busy share) must not count as a
    // missing file: that would write the default over the user's bindings.
    // Without GetLastError nothing tells them apart, and absence it is.
    auto last_error = bound<GetLastErrorFn>(CONFIG_FILE_CELLS.get_last_error);
    if (last_error == nullptr) return Attributes::Absent;
    win::Dword code = last_error();
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? Attributes::Absent : Attributes::Failed;
}

}  // namespace

FilePresence query_file_presence(const char16_t* path) {
    ConfigStamp stamp;
    switch (query_attributes(path, stamp)) {
        case Attributes::Found: return FilePresence::Found;
        case Attributes::Absent: return FilePresence::Absent;
        case Attributes::Failed: break;
    }
    return FilePresence::Failed;
}

namespace {

bool same_stamp(const ConfigStamp& a, const ConfigStamp& b) {
    if (a.exists != b.exists) return false;
    return !a.exists || (a.write_time == b.write_time && a.size == b.size);
}

bool is_action(const BindingTarget& target) {
    return target.kind == TargetKind::ActionByName || target.kind == TargetKind::ActionByIndex;
}

// Resolves every action target; the names the table lacks, once each, in
// the order first seen (a file of distinct unknown names is not searched
// once per name).
Vec<std::string_view> resolve_actions(Config& config, std::span<const config::ActionHash> table) {
    Vec<std::string_view> missing;
    config::IndexTable missing_index;
    const config::ActionFinder finder(table);  // a file makes tens of thousands of targets
    for (ConfigSection& section : config.sections)
        for (KeyBinding& binding : section.bindings)
            for (BindingTarget& target : binding.targets) {
                if (!is_action(target)) continue;
                std::string_view name = target.action_name.view();
                if (auto index = finder.find(name)) {
                    target.kind = TargetKind::ActionByIndex;
                    target.action_index = *index;
                    continue;
                }
                target.kind = TargetKind::ActionByName;
                std::uint64_t hash = config::hash_name(name);
                if (missing_index.find(hash, [&](std::uint32_t i) { return missing[i] == name; })) continue;
                missing_index.insert(hash, static_cast<std::uint32_t>(missing.size()),
                                     [&](std::uint32_t i) { return config::hash_name(missing[i]); });
                missing.push_back(name);
            }
    return missing;
}

// The names, as many as fit into LISTED_TEXT_LIMIT bytes, then how many
// were left out.
String missing_names_text(std::span<const std::string_view> missing) {
    String names;
    CappedList list(names, " ");
    for (std::string_view name : missing)
        if (!list.add([&](String& out) { out.append(name); })) break;
    list.finish(missing.size(), "name");
    return names;
}

bool uses_pad_targets(const Config& config) {
    for (const ConfigSection& section : config.sections)
        for (const KeyBinding& binding : section.bindings)
            for (const BindingTarget& target : binding.targets)
                if (target.kind == TargetKind::PadInput) return true;
    return false;
}

String key_text(const std::optional<KeyCode>& key) {
    return key ? config::format_key_name(*key) : String("none");
}

String summary_line(std::size_t problems, const Config& config) {
    // A file of 40,000 sections must not write a megabyte per load.
    String sections;
    CappedList list(sections, "; ");
    for (const ConfigSection& section : config.sections) {
        const bool added = list.add([&](String& out) {
            if (section.parent)
                format_append(out, "[{} : {}] {} keys", section.name.view(), section.parent->view(),
                              section.bindings.size());
            else
                format_append(out, "[{}] {} keys", section.name.view(), section.bindings.size());
        });
        if (!added) break;
    }
    list.finish(config.sections.size(), "section");
    String aim = key_text(config.options.aim_key);
    String pressure = key_text(config.options.pressure_key);
    return format("CONFIG loaded: {} problem line(s); aim key {}; pressure key {} ({} pressure action(s)); {}",
                  problems, aim.view(), pressure.view(), config.pressure_actions.size(), sections.view());
}

// Mouse buttons and the wheel's pseudo keys never pan or tab.
bool is_keyboard_key(KeyCode key) {
    return key != 0x01 && key != 0x02 && key != 0x04 && key != 0x05 && key != 0x06 && key < 0x100;
}

bool has_targets_in_map(const Config& config, KeyCode key) {
    for (const ConfigSection& section : config.sections) {
        if (section.name.view() != "map") continue;
        for (const KeyBinding& binding : section.bindings)
            if (binding.key == key && !binding.targets.empty()) return true;
    }
    return false;
}

// A file that went missing during play keeps the bindings in use: one line
// when it goes, and the usual load when it is back (any stamp then differs
// from the missing one).
void note_missing_file(ConfigGroup& config_g, RunLog& log) {
    config_g.unreadable_stamp.reset();
    if (!config_g.config_stamp.exists) return;
    log_run_line(log, "CONFIG {} is missing; keeping the bindings in use", CONFIG_NAME);
    config_g.config_stamp = {};
}

}  // namespace

MovementKeys find_movement_keys(const Config& config, std::span<const KeyCode> used_keys, bool skip_map_keys) {
    MovementKeys found;
    SectionChain chain = build_section_chain(config.sections, "foot", false);
    for (KeyCode key : used_keys) {
        if (!is_keyboard_key(key)) continue;
        if (skip_map_keys && has_targets_in_map(config, key)) continue;
        const KeyBinding* binding = first_binding(config.sections, chain, key);
        if (binding == nullptr) continue;
        auto take = [&](std::optional<KeyCode>& direction) {
            if (!direction) direction = key;
        };
        for (const BindingTarget& target : binding->targets) {
            if (!is_action(target)) continue;
            std::string_view name = target.action_name.view();
            if (name == "MOVE_UD") {
                if (target.value > 0) take(found.down);
                if (target.value < 0) take(found.up);
            } else if (name == "MOVE_LR") {
                if (target.value < 0) take(found.left);
                if (target.value > 0) take(found.right);
            } else if (name == "MOVE_UP_ONLY") {
                take(found.up);
            } else if (name == "MOVE_DOWN_ONLY") {
                take(found.down);
            } else if (name == "MOVE_LEFT_ONLY") {
                take(found.left);
            } else if (name == "MOVE_RIGHT_ONLY") {
                take(found.right);
            }
        }
    }
    return found;
}

// Marked in a set of every key code rather than listed and sorted: a file
// binds hundreds of thousands of keys, and there are only so many codes.
Vec<KeyCode> collect_used_keys(const Config& config) {
    constexpr std::size_t CODES = std::size_t{1} << (8 * sizeof(KeyCode));
    std::uint64_t seen[CODES / 64] = {};
    auto mark = [&](KeyCode key) { seen[key / 64] |= std::uint64_t{1} << (key % 64); };
    for (const ConfigSection& section : config.sections)
        for (const KeyBinding& binding : section.bindings) mark(binding.key);
    if (config.options.aim_key) mark(*config.options.aim_key);
    if (config.options.pressure_key) mark(*config.options.pressure_key);
    for (const config::NativeBinding& native : config.native_bindings) mark(native.key);
    Vec<KeyCode> keys;
    for (std::size_t word = 0; word < CODES / 64; ++word)
        for (std::uint64_t bits = seen[word]; bits != 0; bits &= bits - 1)
            keys.push_back(static_cast<KeyCode>(word * 64 + static_cast<std::size_t>(__builtin_ctzll(bits))));
    return keys;
}

MovementKeys compute_map_pan_keys(const Config& config, std::span<const KeyCode> used_keys) {
    return find_movement_keys(config, used_keys, true);
}

KeyCode compute_menu_tab_key(const Config& config, std::span<const KeyCode> used_keys) {
    std::optional<std::uint32_t> menu = find_section(config.sections, "menu");
    if (!menu) return DEFAULT_MENU_TAB_KEY;
    for (KeyCode key : used_keys) {
        if (!is_keyboard_key(key) || key == F13) continue;
        const KeyBinding* binding = find_binding(config.sections[*menu], key);
        if (binding == nullptr) continue;
        for (const BindingTarget& target : binding->targets)
            if (target.kind == TargetKind::KeyAlias && target.alias_key == F13) return key;
    }
    return DEFAULT_MENU_TAB_KEY;
}

std::uint32_t compute_foot_side_keys(const Config& config, std::span<const KeyCode> used_keys) {
    MovementKeys d = find_movement_keys(config, used_keys, false);
    std::uint32_t left = d.left.value_or(static_cast<KeyCode>(DEFAULT_FOOT_SIDE_KEYS & 0xFFFF));
    std::uint32_t right = d.right.value_or(static_cast<KeyCode>(DEFAULT_FOOT_SIDE_KEYS >> 16));
    return (right << 16) | left;
}

namespace {

// One examination of marlinox.ini: its attributes, the default written
// when it is absent and may be, and its bytes, parsed, when they are to be
// loaded. The disk work and the parse alone (both touch nothing of the
// controls'), so that it can run on any thread; what the controls do with
// it is the load's.
struct ConfigLook {
    // What the examination goes by, from the state when it was asked for.
    WidePath path;
    bool force = false;
    bool file_loaded = false;  // a file has loaded in this process
    bool source_none = false;  // the bindings come from no file nor the built-in default
    ConfigStamp known;         // the stamp in use
    // What it found.
    bool missing_kept = false;     // absent after a file had loaded: nothing else was done
    std::optional<bool> default_written;  // the default's write, when one was made
    bool default_unwritten = false;
    bool unchanged = false;        // the stamp in use: nothing was read
    ConfigStamp stamp;
    // The file's bytes as parsed, when they were read.
    std::optional<config::ParsedConfig> parsed;
};

// The file's bytes go before the parse, and the text with it: the model
// holds its own copies.
config::ParsedConfig parse_file_bytes(Vec<char> bytes) {
    String text = utf8_lossy(std::string_view(bytes.data(), bytes.size()));
    bytes = Vec<char>();
    return config::parse_config(text.view());
}

void examine_config(ConfigLook& look) {
    look.missing_kept = false;
    look.default_written.reset();
    look.default_unwritten = false;
    look.unchanged = false;
    look.parsed.reset();
    if (query_attributes(look.path.c_str(), look.stamp) == Attributes::Absent) {
        // Once a file has loaded, only the controls start writes the
        // default. During play the file is missing between the two moves of
        // an editor that saves by moving the old file away and the new one
        // into the name without replacing; a default written then would take
        // the name from it.
        if (!look.force && look.file_loaded) {
            look.missing_kept = true;
            return;
        }
        const bool wrote = write_file_atomic(
            look.path.c_str(), std::span<const char>(config::DEFAULT_INI.data(), config::DEFAULT_INI.size()));
        look.default_written = wrote;
        query_attributes(look.path.c_str(), look.stamp);
        look.default_unwritten = !wrote && !look.file_loaded;
    }
    // Bindings that came from no file take the built-in default even when
    // the stamp says nothing changed.
    const bool builtin_due = look.default_unwritten && look.source_none;
    if (!look.force && !builtin_due && same_stamp(look.stamp, look.known)) {
        look.unchanged = true;
        return;
    }
    std::optional<Vec<char>> bytes = read_whole_file(look.path.c_str(), CONFIG_SIZE_LIMIT);
    if (bytes) look.parsed = parse_file_bytes(std::move(*bytes));
}

void ask_for(ConfigLook& look, bool force, const ConfigGroup& config_g) {
    look.path = join_wide_path(find_game_folder(), CONFIG_NAME);
    look.force = force;
    look.file_loaded = config_g.config_source == ConfigSource::File;
    look.source_none = config_g.config_source == ConfigSource::None;
    look.known = config_g.config_stamp;
}

// The slow step's examination, made by the reader's thread: one at a time, in
// a record of the process's (a pending examination outlives no state it
// could write to: it writes only there).
struct HandedLook : ConfigLook {
    void run() { examine_config(*this); }
};
constinit HandedWork<HandedLook>* g_handed_look = nullptr;

void apply_look(const DriverGroup& driver, ConfigLook& look, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log);

}  // namespace

void load_config(const DriverGroup& driver, bool force, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                 OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log) {
    ConfigLook look;
    ask_for(look, force, config_g);
    examine_config(look);
    apply_look(driver, look, config_g, engine_g, outputs_g, diagnostics_g, log);
}

void load_config(ControlsState& state, bool force) {
    load_config(state, force, state, state, state, state, state.run_log);
}

void reload_config(const SlowStep& slow, DriverGroup& driver, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                   OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log) {
    // The reader's thread examines the file; the slow step after it loads
    // what it found (with no reader's thread, the examination is made at
    // once and loaded in this step).
    HandedWork<HandedLook>* handed = HandedWork<HandedLook>::once(g_handed_look);
    if (handed == nullptr) return;
    if (config_g.examining != 0) {
        if (!handed->made()) return;
        config_g.examining = 0;
        apply_look(driver, handed->work, config_g, engine_g, outputs_g, diagnostics_g, log);
        return;
    }
    // A check loads what an examination found at most CONFIG_CHECK_INTERVAL_MS
    // after the one before it, so a save is in use within that time. Handed
    // to the reader's thread, an examination's answer comes a slow step
    // later: it is handed that much before the check is due.
    const std::uint64_t lead = file_reader_running() ? SLOW_STEP_INTERVAL_MS : 0;
    if (slow.now_ms + lead < driver.next_config_check_ms) return;
    // Another state's examination still under way (tests): this one waits.
    if (!handed->made()) return;
    driver.next_config_check_ms = slow.now_ms + CONFIG_CHECK_INTERVAL_MS;
    ask_for(handed->work, false, config_g);
    if (!handed->hand()) return;  // a full queue: the next check asks again
    config_g.examining = 1;
    if (!handed->made()) return;
    config_g.examining = 0;
    apply_look(driver, handed->work, config_g, engine_g, outputs_g, diagnostics_g, log);
}

namespace {

void apply_look(const DriverGroup& driver, ConfigLook& look, ConfigGroup& config_g, BindingEngineGroup& engine_g,
                OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, RunLog& log) {
    if (look.missing_kept) {
        note_missing_file(config_g, log);
        return;
    }
    if (look.default_written.has_value()) {
        // The start says what became of its write; the slow step's retries
        // only when one got through (a write that fails again has nothing
        // new to say).
        if (look.force)
            log_run_line(log, "CONFIG {} not found: wrote the default ({})", CONFIG_NAME,
                         *look.default_written ? "ok" : "FAILED");
        else if (*look.default_written)
            log_run_line(log, "CONFIG {} not found: wrote the default (ok)", CONFIG_NAME);
    }
    if (look.unchanged) return;
    const ConfigStamp& stamp = look.stamp;
    std::optional<config::ParsedConfig> read = std::move(look.parsed);
    look.parsed.reset();
    if (!read && look.default_unwritten) {
        // No file to read and none could be written (a full disk, a folder
        // in the temporary file's place): the default text the runtime
        // carries serves, and the slow step goes on writing the file.
        if (config_g.config_source == ConfigSource::BuiltinDefault) return;
        log_run_line(log, "CONFIG {} could not be written or read; using the built-in default", CONFIG_NAME);
        read = config::parse_config(config::DEFAULT_INI);  // the runtime's own text is UTF-8
        config_g.config_source = ConfigSource::BuiltinDefault;
    } else if (read) {
        config_g.config_source = ConfigSource::File;
    }
    if (!read) {
        // The stamp in use stays, so every examination tries again: a file
        // that another program holds without sharing applies once it lets
        // go, with no further save. Reported once per stamp.
        if (!config_g.unreadable_stamp || !same_stamp(*config_g.unreadable_stamp, stamp)) {
            log_run_line(log, "CONFIG could not read the file; keeping the bindings in use");
            config_g.unreadable_stamp = stamp;
        }
        return;
    }
    config_g.config_stamp = stamp;
    config_g.unreadable_stamp.reset();

    config::ParsedConfig& parsed = *read;
    for (const String& problem : parsed.problems) log_run_line(log, "CONFIG {} {}", CONFIG_NAME, problem.view());
    if (parsed.problem_count > parsed.problems.size())
        log_run_line(log, "CONFIG {}: {} more problem line(s) not listed", CONFIG_NAME,
                     parsed.problem_count - parsed.problems.size());

    Config& fresh = parsed.config;
    Vec<std::string_view> missing = resolve_actions(fresh, config_g.action_table);
    if (!missing.empty()) {
        String names = missing_names_text(missing);
        log_run_line(log, "CONFIG not in the game's action table (ignored): {}", names.view());
    }

    outputs_g.action_names.clear();
    for (const ConfigSection& section : fresh.sections)
        for (const KeyBinding& binding : section.bindings)
            for (const BindingTarget& target : binding.targets)
                if (target.kind == TargetKind::ActionByIndex)
                    outputs_g.action_names.insert_or_assign(static_cast<config::ActionIndex>(target.action_index),
                                                        String(target.action_name.view()));

    if (driver.hook_flags.pad == 0 && uses_pad_targets(fresh))
        log_run_line(log, "CONFIG uses pad: targets but the pad hooks are not installed (another hook holds them?)");

    String summary = summary_line(parsed.problem_count, fresh);
    log_run_line(log, summary.view());

    config_g.used_keys = collect_used_keys(fresh);
    engine_g.presses.clear();
    config_g.map_pan_keys = compute_map_pan_keys(fresh, config_g.used_keys);
    config_g.menu_tab_key = compute_menu_tab_key(fresh, config_g.used_keys);
    config_g.foot_side_keys = compute_foot_side_keys(fresh, config_g.used_keys);
    diagnostics_g.snap_list = resolve_snap_list(fresh.snap_action, config_g.action_table.span());
    config_g.native_key_table = make_native_key_table(fresh, config_g.action_table.span());
    config_g.key_facts = config::make_key_facts(fresh);
    config_g.native_listed = config::resolve_listed_actions(fresh.native_actions, config_g.action_table.span());
    config_g.write_listed = config::resolve_listed_actions(fresh.write_actions, config_g.action_table.span());
    config_g.pressure_listed = config::resolve_listed_actions(fresh.pressure_actions, config_g.action_table.span());
    config_g.rebind_patches = config::resolve_source_rebinds(fresh.rebinds, config_g.action_table.span());
    config_g.copy_patches = config::resolve_rebind_copies(fresh.rebind_copies, config_g.action_table.span());

    std::optional<KeyCode> pressure = fresh.options.pressure_key;
    bool alt = pressure && (*pressure == 0xA4 || *pressure == 0xA5 || *pressure == 0x12);
    pressure_key_is_alt.store(alt ? 1 : 0, std::memory_order_relaxed);
    confine_cursor_now.store(fresh.mouse.confine_cursor ? 1 : 0, std::memory_order_relaxed);

    config_g.config = static_cast<Config&&>(fresh);
}

}  // namespace

}  // namespace mx::controls
