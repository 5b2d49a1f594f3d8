#include "controls/diagnostics/key_summaries.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"
#include "controls/bindings/action_values.h"
#include "controls/game/game_actions.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/diagnostics/timeline.h"
#include "controls/exchange/action_override_tables.h"
#include "host/game/game_memory.h"

namespace mx::controls {

using config::ActionIndex;
using config::KeyCode;
using config::TargetKind;

namespace {

constexpr std::uint64_t SNAP_DELAY_MS = 80;
constexpr std::size_t SNAP_WORDS = ACTION_OBJECT_BYTES / 4;

std::uint32_t hits_of(HitTable table, ActionIndex action) {
    return ACTION_OVERRIDES.hits[static_cast<unsigned>(table)][action].load(std::memory_order_relaxed);
}

bool is_down(const Frame& frame, KeyCode key) {
    return std::find(frame.down_keys.begin(), frame.down_keys.end(), key) != frame.down_keys.end();
}

void write_snap_lines(ControlsState& state, const Frame& frame, const ActionLookup& lookup) {
    for (const NewPress& press : state.outputs.new_presses) state.snap_requests.push_back({press.key, frame.now + SNAP_DELAY_MS});
    std::size_t kept = 0;
    for (std::size_t r = 0; r < state.snap_requests.size(); ++r) {
        const SnapRequest request = state.snap_requests[r];
        if (request.due_ms > frame.now) {
            state.snap_requests[kept++] = request;
            continue;
        }
        for (ActionIndex action : state.snap_list) {
            std::optional<std::uint64_t> object = lookup.object(action);
            std::uint8_t bytes[ACTION_OBJECT_BYTES];
            if (!object.has_value() || !read_action_object(*object, bytes)) continue;
            String& out = state.run_log.buffer;
            append_run_prefix(state.run_log, frame.now);
            format_append(out, "SNAP {} via {} held={} frame={:#x}:", config::lookup_action_name(action),
                          config::format_key_name(request.key), is_down(frame, request.key) ? "true" : "false",
                          read_game_frame(frame.game_base));
            for (std::size_t i = 0; i < SNAP_WORDS; ++i) {
                if (i % 8 == 0) format_append(out, " |{:03x}", 4 * i);
                std::uint32_t word;
                std::memcpy(&word, bytes + 4 * i, 4);
                format_append(out, " {:08x}", word);
            }
            std::uint64_t row_address;
            std::memcpy(&row_address, bytes + 0xD8, 8);
            std::uint32_t row[12];
            // An unreadable row leaves the line without its part.
            if (row_address != 0 && plausible_game_pointer(row_address, 4) &&
                read_game_memory(row_address, row, sizeof row)) {
                out.append(" || row0:");
                for (std::uint32_t word : row) format_append(out, " {:08x}", word);
            }
            out.push_back('\n');
        }
    }
    state.snap_requests.resize(kept);
}

void write_key_lines(ControlsState& state, const Frame& frame) {
    for (std::size_t r = 0; r < state.key_records.size();) {
        auto& entry = state.key_records.begin()[r];
        if (is_down(frame, entry.key)) {
            ++r;
            continue;
        }
        const KeyCode key = entry.key;
        const KeyRecord& record = entry.value;
        String& out = state.run_log.buffer;
        append_run_prefix(state.run_log, frame.now);
        const float held = static_cast<float>(frame.now - record.pressed_ms) / 1000.0f;
        format_append(out, "KEY {} {:.2}s in {}{}:", config::format_key_name(key), held, record.state,
                      frame.aim ? "+aim" : "");
        for (const KeyAction& a : record.actions) {
            format_append(out, " {}", action_display_name(state, a.action));
            if (a.value != 1.0f) format_append(out, "*{}", a.value);
            format_append(out, " {}/{}/{}/{}", hits_of(HitTable::ActionValue, a.action) - a.first_hits,
                          hits_of(HitTable::ActionValueC, a.action) - a.third_hits,
                          hits_of(HitTable::PressedBit, a.action) - a.pressed_hits,
                          hits_of(HitTable::ActionValueB, a.action) - a.second_hits);
        }
        if (!record.not_bound.empty()) {
            out.append(" | not bound now:");
            for (const String& name : record.not_bound) format_append(out, " {}", name);
        }
        if (record.pad_inputs > 0) format_append(out, " | {} pad input(s)", record.pad_inputs);
        out.push_back('\n');
        state.key_records.erase(key);
    }
}

}  // namespace

Vec<ActionIndex> resolve_snap_list(const std::optional<String>& text, std::span<const config::ActionHash> table) {
    Vec<ActionIndex> list;
    if (!text.has_value()) return list;
    for (std::string_view word : split_white_space(text->view()))
        if (std::optional<ActionIndex> action = config::find_action(table, word)) list.push_back(*action);
    return list;
}

void record_pressed_keys(ControlsState& state, const Frame& frame) {
    if (state.outputs.new_presses.empty()) return;
    const ActionLookup lookup = ActionLookup::read(frame.game_base);
    for (const NewPress& press : state.outputs.new_presses) {
        KeyRecord record;
        record.state = frame.state_name;
        record.pressed_ms = frame.now;
        for (const config::BindingTarget& target : press.targets) {
            switch (target.kind) {
            case TargetKind::ActionByIndex: {
                const auto action = static_cast<ActionIndex>(target.action_index);
                // Keyless: the override list finds no game object to key it by.
                if (action >= ACTION_COUNT || !lookup.object(action).has_value()) {
                    record.not_bound.push_back(String(target.action_name.view()));
                    break;
                }
                record.actions.push_back({action, target.value, hits_of(HitTable::ActionValue, action),
                                          hits_of(HitTable::ActionValueC, action), hits_of(HitTable::PressedBit, action),
                                          hits_of(HitTable::ActionValueB, action)});
                break;
            }
            case TargetKind::ActionByName: {
                String name;
                format_append(name, "{}?", target.action_name);
                record.not_bound.push_back(name);
                break;
            }
            case TargetKind::PadInput:
            case TargetKind::KeyAlias: ++record.pad_inputs; break;
            default: break;
            }
        }
        state.key_records.insert_or_assign(press.key, static_cast<KeyRecord&&>(record));
    }
}

void write_step_diagnostics(ControlsState& state, const Frame& frame) {
    if (!state.snap_list.empty()) {
        const ActionLookup lookup = ActionLookup::read(frame.game_base);
        write_snap_lines(state, frame, lookup);
        write_trace_lines(state, frame, lookup);
    }
    if (!state.key_records.empty()) write_key_lines(state, frame);
    if (state.timeline.has_value()) write_timeline_step(state, frame);
}

}  // namespace mx::controls
