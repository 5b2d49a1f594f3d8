/*
 * Writes targets and recorded outputs as short texts such as "pad:" or "key:" followed by a name.
 * Binding targets and output records share the same pad and key helpers, so both read alike. The
 * append functions add to the caller's string and leave what it already holds.
 */
#include "controls/bindings/target_text.h"

#include <bit>

#include "base/format.h"

namespace mx::controls {

using config::BindingTarget;
using config::PadInputKind;
using config::TargetKind;

namespace {

// Finds the table row for an input. Buttons must match by value and sticks by both axes, where
// value carries the bits of the x float; for other kinds the first row of that kind is enough,
// whatever the value.
const config::PadInputRow* pad_row(const PadInput& input) {
    for (const config::PadInputRow& row : config::PAD_INPUTS) {
        if (row.kind != input.kind) continue;
        switch (input.kind) {
        case PadInputKind::Button:
            if (row.bit() == input.value) return &row;
            break;
        case PadInputKind::LeftStick:
        case PadInputKind::RightStick:
            if (row.x() == std::bit_cast<float>(input.value) && row.y == input.y) return &row;
            break;
        default: return &row;
        }
    }
    return nullptr;
}

// At most one prefix is written; with several flags set, the first test that matches wins.
std::string_view prefix_of(const BindingTarget& target) {
    if (target.tap) return "tap:";
    if (target.short_) return "short:";
    if (target.hold) return "hold:";
    if (target.toggle) return "toggle:";
    return {};
}

}  // namespace

void append_pad_text(String& out, const PadInput& input) {
    const config::PadInputRow* row = pad_row(input);
    // An input without a row, such as a stick position between the listed ones, is written as
    // "pad:?".
    format_append(out, "pad:{}", row != nullptr ? row->name : std::string_view("?"));
}

void append_key_text(String& out, config::KeyCode key) {
    out.append("key:");
    out.append(config::format_key_name(key).view());
}

void append_binding_target(String& out, const BindingTarget& target) {
    out.append(prefix_of(target));
    switch (target.kind) {
    case TargetKind::ActionByName:
    case TargetKind::ActionByIndex:
        // A full value of 1 is left out, so only the name appears. The level marker is tested
        // before the general case, which would otherwise print it as a plain number.
        if (target.value == 1.0f)
            out.append(target.action_name.view());
        else if (target.value == config::LEVEL_VALUE)
            format_append(out, "{}*level", target.action_name);
        else
            format_append(out, "{}*{}", target.action_name, target.value);
        break;
    case TargetKind::PadInput: append_pad_text(out, pad_input_of(target)); break;
    case TargetKind::KeyAlias: append_key_text(out, target.alias_key); break;
    case TargetKind::Layer: format_append(out, "layer:{}", target.layer_name); break;
    case TargetKind::LevelStep: format_append(out, "level:{:+}", target.level_step); break;
    case TargetKind::Weapon:
        if (target.weapon_mode == config::WeaponMode::Next)
            out.append("weapon:next");
        else if (target.weapon_mode == config::WeaponMode::Prev)
            out.append("weapon:prev");
        else
            format_append(out, "weapon:{}", unsigned{target.weapon_slot});
        break;
    }
}

String format_binding_target(const BindingTarget& target) {
    String out;
    append_binding_target(out, target);
    return out;
}

// Each call gives the text of the next pad or key record and leaves the cursor behind it, so
// repeated calls walk the list until nullopt. Records of other kinds are passed over and consumed.
std::optional<String> describe_target(OutputRecordCursor& cursor) {
    while (cursor.at < cursor.records.size()) {
        const OutputRecord& record = cursor.records[cursor.at++];
        String out;
        if (record.kind == static_cast<std::uint64_t>(OutputRecordKind::Pad)) {
            auto kind = static_cast<PadInputKind>(record.value);
            PadInput input{kind, 0, 0.0f};
            // A button converts first by value, while a stick keeps the bits of first unchanged,
            // the form pad_row casts back to a float. Other kinds keep zeros, since their row is
            // found by kind alone.
            if (kind == PadInputKind::Button)
                input.value = static_cast<std::uint32_t>(record.first);
            else if (kind == PadInputKind::LeftStick || kind == PadInputKind::RightStick)
                input = {kind, std::bit_cast<std::uint32_t>(record.first), record.second};
            append_pad_text(out, input);
            return out;
        }
        if (record.kind == static_cast<std::uint64_t>(OutputRecordKind::Key)) {
            // Only the low 16 bits name the key: 0x10041 becomes 0x41.
            append_key_text(out, static_cast<config::KeyCode>(record.value & 0xFFFF));
            return out;
        }
    }
    return std::nullopt;
}

}  // namespace mx::controls
