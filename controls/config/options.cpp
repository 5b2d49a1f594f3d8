/*
 * Applies one option line to the Config by comparing the key with the known names and handing the
 * value to a setter for its format. Single-value setters that can fail parse into a local optional
 * and store only on success, so a rejected value leaves the earlier or default one in place. The
 * keybind, rebind and rebind_copy lists are filled word by word instead, while the three plain
 * action lists are replaced in one assignment. Each matching branch returns, so reaching the end
 * means that the key is unknown.
 */
#include "controls/config/options.h"

#include <cstdint>
#include <optional>

#include "base/format.h"
#include "base/numbers.h"
#include "base/text.h"
#include "controls/config/keys.h"
#include "controls/config/values.h"

namespace mx::config {
namespace {

// An empty value is a valid setting here: it clears the key, which is how pressure_key loses its
// LALT_KEY default. An unknown key name is an error and keeps the old key.
Result<void> set_key(std::optional<KeyCode>& field, std::string_view value) {
    if (value.empty()) {
        field.reset();
        return {};
    }
    std::optional<KeyCode> key = parse_key_name(value);
    if (!key) return Error(format("unknown key {}", value));
    field = *key;
    return {};
}

// Null tells apply_option that the key is not one of these and that it has to go on comparing.
std::uint64_t* milliseconds_field(ConfigOptions& o, std::string_view key) {
    if (key == "tap_ms") return &o.tap_ms;
    if (key == "hold_ms") return &o.hold_ms;
    if (key == "wheel_ms") return &o.wheel_ms;
    if (key == "wheel_gap_ms") return &o.wheel_gap_ms;
    return nullptr;
}

// A null field asks for the check alone: the number is parsed and an error reported, but nothing
// is stored.
Result<void> set_milliseconds(std::uint64_t* field, std::string_view key, std::string_view value) {
    std::optional<std::uint64_t> ms = parse_u64(value);
    if (!ms) return Error(format("{}: expected milliseconds", key));
    if (field != nullptr) *field = *ms;
    return {};
}

Result<void> set_strict_on_off(bool& field, std::string_view key, std::string_view value) {
    std::optional<bool> on = read_strict_on_off(value);
    if (!on) return Error(format("{}: expected on or off, not {}", key, value));
    field = *on;
    return {};
}

Result<void> set_switch(bool& field, std::string_view key, std::string_view value) {
    std::optional<bool> on = read_switch_word(value);
    if (!on) return Error(format("{}: expected on or off", key));
    field = *on;
    return {};
}

Result<void> set_above_zero(float& field, std::string_view key, std::string_view value) {
    std::optional<float> v = parse_f32(value);
    // The finite test turns away infinity, which would pass the comparison with zero; zero itself
    // fails that comparison, so 0 is an error and 0.001 is not.
    if (!v || !is_finite(*v) || !(*v > 0.0f)) return Error(format("{}: expected a number above 0", key));
    field = *v;
    return {};
}

Result<void> set_host_pad(HostPadMode& field, std::string_view value) {
    // Folding the case first makes ON, On and on the same word, here Keep; the error still quotes
    // the text as written.
    String word = to_ascii_lower(value);
    if (word.view() == "auto") field = HostPadMode::Auto;
    else if (word.view() == "ignore" || word.view() == "off") field = HostPadMode::Ignore;
    else if (word.view() == "keep" || word.view() == "on") field = HostPadMode::Keep;
    else return Error(format("host_pad: expected auto, ignore or keep, not {}", value));
    return {};
}

void set_action(std::optional<String>& field, std::string_view value) {
    if (value.empty()) field.reset();
    else field = read_action_name(value);
}

// The three structured lists are emptied first and take their words in
// order; a bad word ends the option, and the words before it stay. A list
// is made room for its words at once rather than grown.

template <class T>
void empty_for(Vec<T>& list, std::string_view value) {
    list.clear();
    // The count has to come from the whole value, before the caller's loop takes words off it.
    list.reserve(count_words(value));
}

Result<void> set_keybind(Config& config, std::string_view value) {
    empty_for(config.native_bindings, value);
    while (std::optional<std::string_view> word = take_next_word(value)) {
        auto parts = split_once(*word, ":");
        if (!parts) return Error(format("keybind: expected ACTION:Key, got {}", *word));
        std::optional<KeyCode> key = parse_key_name(parts->second);
        if (!key) return Error(format("keybind: unknown key {}", parts->second));
        config.native_bindings.push_back(NativeBinding{make_action_name(parts->first), *key});
    }
    return {};
}

Result<void> set_rebind(Config& config, std::string_view value) {
    empty_for(config.rebinds, value);
    while (std::optional<std::string_view> word = take_next_word(value)) {
        auto parts = split_once(*word, ":");
        if (!parts) return Error(format("rebind: expected ACTION:0xSOURCE, got {}", *word));
        // The prefix is removed before the parse, and the rest is read as hexadecimal: 0x10 gives
        // 16.
        std::optional<std::uint32_t> source = parse_hex_u32(strip_hex_prefixes(parts->second));
        if (!source) return Error(format("rebind: bad source {}", parts->second));
        config.rebinds.push_back(SourceRebind{make_action_name(parts->first), *source});
    }
    return {};
}

Result<void> set_rebind_copy(Config& config, std::string_view value) {
    empty_for(config.rebind_copies, value);
    while (std::optional<std::string_view> word = take_next_word(value)) {
        auto parts = split_once(*word, "=");
        if (!parts) return Error(format("rebind_copy: expected ACTION=OTHER, got {}", *word));
        config.rebind_copies.push_back(RebindCopy{make_action_name(parts->first), make_action_name(parts->second)});
    }
    return {};
}

// kind.<n>: the newest line for a kind is the only one, at the end.
Result<void> set_vehicle_kind(Config& config, std::string_view key, std::string_view number,
                              std::string_view value) {
    // The 8-bit parse keeps the number within the 256 places that VehicleKindList indexes by kind.
    std::optional<std::uint8_t> kind = parse_u8(number);
    if (!kind) return Error(format("{}: expected kind.<0-255>", key));
    // An empty value is stored as an empty section and does not remove the entry. After lines for
    // kind.3, kind.5 and kind.3 again, the order is 5, 3.
    config.vehicle_kinds.set(*kind, value);
    return {};
}

}  // namespace

Result<void> apply_option(Config& config, std::string_view key, std::string_view value) {
    ConfigOptions& o = config.options;

    if (key == "aim_key") return set_key(o.aim_key, value);
    if (key == "pressure_key") return set_key(o.pressure_key, value);
    if (std::uint64_t* field = milliseconds_field(o, key)) return set_milliseconds(field, key, value);
    // Still read so that a typo is reported, but nothing uses it any more.
    if (key == "throttle_reset_ms") return set_milliseconds(nullptr, key, value);

    if (key == "pressure_counts") {
        std::optional<float> counts = read_number_in(value, 20.0f, 20000.0f);
        if (!counts) return Error(format("{}: expected 20-20000 mouse counts", key));
        o.pressure_counts = *counts;
        return {};
    }
    if (key == "map_pan_speed") return set_above_zero(o.map_pan_speed, key, value);
    if (key == "map_cursor_speed") return set_above_zero(o.map_cursor_speed, key, value);
    if (key == "map_click_slop") {
        // Parsed as signed so that -1 is read as a number and then turned away by the range test;
        // 0 and 200 both pass, and the cast below cannot change the value.
        std::optional<std::int32_t> slop = parse_i32(value);
        if (!slop || *slop < 0 || *slop > 200) return Error(format("{}: expected 0-200", key));
        o.map_click_slop = static_cast<std::uint32_t>(*slop);
        return {};
    }

    if (key == "pressure_note") return set_strict_on_off(o.pressure_note, key, value);
    if (key == "quarn") return set_strict_on_off(o.quarn, key, value);
    if (key == "map_drag_invert") return set_switch(o.map_drag_invert, key, value);
    if (key == "map_wheel_invert") return set_switch(o.map_wheel_invert, key, value);
    if (key == "write_watch") {
        std::optional<bool> on = read_on_off_digits(value);
        if (!on) return Error("write_watch: expected on or off");
        o.write_watch = *on;
        return {};
    }
    if (key == "log_reads") {
        std::optional<bool> on = read_on_off_digits(value);
        if (!on) return Error(format("log_reads: expected on or off, not {}", value));
        o.log_reads = *on;
        return {};
    }
    if (key == "host_pad") return set_host_pad(o.host_pad, value);

    // The list made from this line takes the place of the earlier one, so a second
    // pressure_actions line does not add to the first.
    if (key == "pressure_actions") {
        config.pressure_actions = collect_list_items(value);
        return {};
    }
    if (key == "native_actions") {
        config.native_actions = collect_list_items(value);
        return {};
    }
    if (key == "write_actions") {
        config.write_actions = collect_list_items(value);
        return {};
    }
    if (key == "keybind") return set_keybind(config, value);
    if (key == "rebind") return set_rebind(config, value);
    if (key == "rebind_copy") return set_rebind_copy(config, value);

    // The five diagnostic actions differ only in their field, so the chain picks the field and one
    // call below sets or clears it.
    std::optional<String>* action = nullptr;
    if (key == "memscan_action") action = &config.memscan_action;
    else if (key == "scan_action") action = &config.scan_action;
    else if (key == "watch_action") action = &config.watch_action;
    else if (key == "caller_action") action = &config.caller_action;
    else if (key == "snap_action") action = &config.snap_action;
    if (action != nullptr) {
        set_action(*action, value);
        return {};
    }

    // This key has a variable part, so it is matched by prefix after the fixed names: kind.12
    // passes on 12 as the number and the whole key for the error text.
    if (auto number = after_prefix(key, "kind.")) return set_vehicle_kind(config, key, *number, value);
    return Error(format("unknown option {}", key));
}

}  // namespace mx::config
