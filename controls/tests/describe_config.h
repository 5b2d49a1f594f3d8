/*
 * Builds the text from the inside out: targets join into a binding, bindings follow a header to
 * make a section, and sections join into one line for a whole configuration. The functions only
 * read the records and share no state. Tests hold these forms as literals, so changing a separator
 * or the order of prefixes breaks their expected columns.
 */
#pragma once
// Parsed configuration written back as short text, so tests compare one
// readable line instead of record fields: targets in the file's own word
// forms ("tap(0-80):key:F21", "MOVE_UD*-1"), sections as
// "name : parent: Key=target,target Key=".

#include <charconv>
#include <string>
#include <string_view>

#include "controls/config/config.h"
#include "controls/config/keys.h"

namespace mx::config::testing {

inline std::string number_text(float x) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

inline std::string key_text(KeyCode key) { return std::string(format_key_name(key).view()); }

inline std::string describe_target(const BindingTarget& t) {
    std::string s;
    if (t.toggle) s += "toggle:";
    if (t.hold) s += "hold:";
    // If both flags were set, only "tap" would show.
    const char* timing = t.tap ? "tap" : t.short_ ? "short" : nullptr;
    if (timing != nullptr) {
        s += timing;
        // A window of 0 to 0 counts as none: 0 and 80 give "tap(0-80):", 0 and 0 give "tap:".
        if (t.from_ms != 0 || t.to_ms != 0) {
            s += '(';
            s += std::to_string(t.from_ms);
            s += '-';
            s += std::to_string(t.to_ms);
            s += ')';
        }
        s += ":";
    }
    switch (t.kind) {
        case TargetKind::ActionByName:
        case TargetKind::ActionByIndex:
            s += t.action_name.view();
            // The level marker is tested first, so it never prints as a number. A value of 1 is
            // left out: 1 gives "MOVE_UD", -1 gives "MOVE_UD*-1".
            if (t.value == LEVEL_VALUE) s += "*level";
            else if (t.value != 1.0f) s += "*" + number_text(t.value);
            break;
        case TargetKind::PadInput:
            s += "pad:";
            // All three fields must match. With no matching row the text stays "pad:".
            for (const PadInputRow& row : PAD_INPUTS)
                if (row.kind == t.pad_kind && row.value == t.pad_value && row.y == t.pad_y) s += row.name;
            break;
        case TargetKind::KeyAlias:
            s += "key:" + key_text(t.alias_key);
            break;
        case TargetKind::Layer:
            s += "layer:";
            s += t.layer_name.view();
            break;
        case TargetKind::LevelStep:
            s += "level:" + number_text(t.level_step);
            break;
        case TargetKind::Weapon:
            s += "weapon:";
            s += t.weapon_mode == WeaponMode::Next   ? "next"
                 : t.weapon_mode == WeaponMode::Prev ? "prev"
                                                     : std::to_string(t.weapon_slot);
            break;
    }
    return s;
}

inline std::string describe_binding(const KeyBinding& b) {
    std::string s = key_text(b.key) + "=";
    // No targets leaves just the key and the equals sign.
    for (std::size_t i = 0; i < b.targets.size(); ++i) {
        if (i > 0) s += ",";
        s += describe_target(b.targets[i]);
    }
    return s;
}

// "name : parent" (the parent left out when there is none).
inline std::string describe_header(const ConfigSection& s) {
    std::string text(s.name.view());
    if (s.parent) {
        text += " : ";
        text += s.parent->view();
    }
    return text;
}

inline std::string describe_section(const ConfigSection& s) {
    std::string text = describe_header(s) + ":";
    // Without bindings the text ends at the colon, as in "motorbike : vehicle:".
    for (const KeyBinding& b : s.bindings) {
        text += ' ';
        text += describe_binding(b);
    }
    return text;
}

// Every section, " | " between them.
inline std::string describe_sections(const Config& config) {
    std::string text;
    for (const ConfigSection& s : config.sections) {
        if (!text.empty()) text += " | ";
        text += describe_section(s);
    }
    return text;
}

}  // namespace mx::config::testing
