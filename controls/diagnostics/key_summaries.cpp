/*
 * Turns key presses into log text in two halves. record_pressed_keys notes the hit counters of a
 * press's actions when the key goes down; write_step_diagnostics later finds the key up and logs
 * how far the counters have moved since. The same function queues a dump of the listed action
 * objects for a press and writes it once its delay has passed. What must last from step to step,
 * the records, the queued requests and the resolved action list, lives in DiagnosticsGroup, while
 * the counters come from the shared ACTION_OVERRIDES.
 */
#include "controls/diagnostics/key_summaries.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"
#include "controls/config/actions.h"
#include "controls/config/listed_actions.h"
#include "controls/bindings/action_values.h"
#include "controls/game/game_actions.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/diagnostics/timeline.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/step/capped_list.h"
#include "controls/step/step_log.h"
#include "host/game/game_memory.h"

namespace mx::controls {

using config::ACTION_COUNT;
using config::ActionIndex;
using config::KeyCode;
using config::TargetKind;

namespace {

// A least delay, not an exact one: the lines come in the first step at or after the due time. For
// a press at 1000 with steps at 1070 and 1086, the request is due at 1080 and is written at 1086.
constexpr std::uint64_t SNAP_DELAY_MS = 80;
constexpr std::size_t SNAP_WORDS = ACTION_OBJECT_BYTES / 4;
// A line per snap action with an object, up to this many a press (a line is
// about 1 KiB); a list longer than anyone snaps by hand gets one more line
// that counts the actions after them. The list holds each action once, so
// this is the most a press can ask for short of the whole table.
constexpr std::size_t SNAP_LINES_PER_PRESS = 64;

// Relaxed order is enough because the count is used only as a number to subtract from or to
// subtract. The differences are unsigned, so they survive a wrap: 0xFFFFFFFE at the press and 3 at
// the release give 5 hits.
std::uint32_t hits_of(HitTable table, ActionIndex action) {
    return ACTION_OVERRIDES.hits[static_cast<unsigned>(table)][action].load(std::memory_order_relaxed);
}

bool is_down(const DownKeys& keys, KeyCode key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

// One SNAP line: the action's object words and, when readable, its value row.
void append_snap_line(const Step& step, ActionIndex action, KeyCode key, bool held,
                      const std::uint8_t (&bytes)[ACTION_OBJECT_BYTES], RunLog& log) {
    LogLine line(log, step.now);
    String& out = line.text();
    format_append(out, "SNAP {} via {} held={} frame={:#x}:", config::lookup_action_name(action),
                  config::format_key_name(key), held ? "true" : "false", read_game_frame(step.game_base));
    for (std::size_t i = 0; i < SNAP_WORDS; ++i) {
        // Every eighth word is preceded by its byte offset in hex, so word 8 follows "|020" and
        // word 16 follows "|040"; an offset in the object can be read straight off the line.
        if (i % 8 == 0) format_append(out, " |{:03x}", 4 * i);
        std::uint32_t word;
        // Copied instead of read through a cast pointer, since a byte buffer promises neither the
        // alignment nor the type of a 32-bit word.
        std::memcpy(&word, bytes + 4 * i, 4);
        format_append(out, " {:08x}", word);
    }
    std::uint64_t row_address;
    std::memcpy(&row_address, bytes + 0xD8, 8);
    // Left unset because its words are printed only after a complete read. The tests below run
    // left to right, so a null or implausible address is never handed to the read.
    std::uint32_t row[12];
    // An unreadable row leaves the line without its part.
    if (row_address != 0 && plausible_game_pointer(row_address, 4) && read_game_memory(row_address, row, sizeof row)) {
        out.append(" || row0:");
        for (std::uint32_t word : row) format_append(out, " {:08x}", word);
    }
}

// Queues this step's presses first, then serves the whole queue. A request just queued is due
// later than step.now, so it stays for a later step.
void write_snap_lines(const Step& step, const ActionLookup& lookup, NewPressesView new_presses,
                      DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log) {
    Vec<SnapRequest>& requests = diagnostics_g.snap_requests;
    for (const NewPress& press : *new_presses) requests.push_back({press.key, step.now + SNAP_DELAY_MS});
    // Waiting requests are moved to the front of the same list. kept never passes r, so no unread
    // request is overwritten: with three requests of which the second is due, the third moves to
    // slot 1 and the list shrinks to 2.
    std::size_t kept = 0;
    for (std::size_t r = 0; r < requests.size(); ++r) {
        const SnapRequest request = requests[r];
        if (request.due_ms > step.now) {
            requests[kept++] = request;
            continue;
        }
        // Tells whether the key is down now, when the line is written. A key released and pressed
        // again within the delay also gives true.
        const bool held = is_down(keys, request.key);
        std::size_t written = 0, left_out = 0;
        for (ActionIndex action : diagnostics_g.snap_list) {
            std::optional<std::uint64_t> object = lookup.object(action);
            std::uint8_t bytes[ACTION_OBJECT_BYTES];
            if (!object.has_value() || !read_action_object(*object, bytes)) continue;
            // Tested after the object was read, so left_out counts just the actions that would
            // have had a line: 70 readable actions give 64 lines and a count of 6. Unreadable ones
            // enter neither number.
            if (written == SNAP_LINES_PER_PRESS) {
                ++left_out;
                continue;
            }
            append_snap_line(step, action, request.key, held, bytes, log);
            ++written;
        }
        if (left_out != 0) {
            LogLine line(log, step.now);
            format_append(line.text(), "SNAP via {}: ", config::format_key_name(request.key));
            append_left_out(line.text(), left_out, "action");
        }
    }
    requests.resize(kept);
}

void write_key_lines(const Step& step, const OutputGroup& outputs_g, bool aim, DiagnosticsGroup& diagnostics_g,
                     const DownKeys& keys, RunLog& log) {
    // The index moves on only past keys that are still down. After an erase, slot r holds a record
    // not looked at yet, so stepping on would skip it.
    for (std::size_t r = 0; r < diagnostics_g.key_records.size();) {
        auto& entry = diagnostics_g.key_records.begin()[r];
        if (is_down(keys, entry.key)) {
            ++r;
            continue;
        }
        // A copy, because erase below takes the key by which it finds the entry, and a reference
        // would point into the very entry being removed.
        const KeyCode key = entry.key;
        const KeyRecord& record = entry.value;
        {
            LogLine line(log, step.now);
            String& out = line.text();
            const float held = static_cast<float>(step.now - record.pressed_ms) / 1000.0f;
            // The state name was stored at the press, but the aim mark is that of the step in
            // which the release was seen; the two can belong to different moments.
            format_append(out, "KEY {} {:.2}s in {}{}:", config::format_key_name(key), held, record.state,
                          aim ? "+aim" : "");
            // The two lists share one LISTED_TEXT_LIMIT.
            if (!record.actions.empty()) out.push_back(' ');
            CappedList actions(out, " ");
            for (const KeyAction& a : record.actions) {
                const bool added = actions.add([&](String& item) {
                    item.append(action_display_name(outputs_g, a.action).view());
                    // A factor of exactly 1 is left out; a target value of 0.5 shows as "*0.5".
                    if (a.value != 1.0f) format_append(item, "*{}", a.value);
                    // Hits since the press, in the order ActionValue, ActionValueC, PressedBit,
                    // ActionValueB. A counter at 40 on the press and 52 now shows 12. Counters are
                    // kept per action and not per key, so hits that another key caused on the same
                    // action are included.
                    format_append(item, " {}/{}/{}/{}", hits_of(HitTable::ActionValue, a.action) - a.first_hits,
                                  hits_of(HitTable::ActionValueC, a.action) - a.third_hits,
                                  hits_of(HitTable::PressedBit, a.action) - a.pressed_hits,
                                  hits_of(HitTable::ActionValueB, a.action) - a.second_hits);
                });
                if (!added) break;
            }
            actions.finish(record.actions.size(), "action");
            if (!record.not_bound.empty()) {
                out.append(" | not bound now: ");
                CappedList names(out, " ", LISTED_TEXT_LIMIT - actions.used());
                for (const String& name : record.not_bound)
                    if (!names.add([&](String& item) { item.append(name.view()); })) break;
                names.finish(record.not_bound.size(), "name");
            }
            if (record.pad_inputs > 0) format_append(out, " | {} pad input(s)", record.pad_inputs);
        }
        // Must follow the block above: entry and record refer into the map and may not be used
        // after this.
        diagnostics_g.key_records.erase(key);
    }
}

}  // namespace

// Without a setting the result is empty, and an empty list turns off both SNAP and TRACE in
// write_step_diagnostics.
Vec<ActionIndex> resolve_snap_list(const std::optional<String>& text, std::span<const config::ActionHash> table) {
    Vec<ActionIndex> list;
    if (!text.has_value()) return list;
    config::ListedActions listed;
    const config::ActionFinder finder(table);
    std::uint32_t at = 0;
    // The position counts unknown words too: if the second of three words is not in the table, the
    // others are added with positions 0 and 2.
    for (std::string_view word : split_white_space(text->view())) {
        if (std::optional<ActionIndex> action = finder.find(word)) listed.add(*action, at);
        ++at;
    }
    for (ActionIndex action : listed.actions()) list.push_back(action);
    return list;
}

void record_pressed_keys(const Step& step, const GameView& game, NewPressesView new_presses,
                         DiagnosticsGroup& diagnostics_g) {
    if (new_presses->empty()) return;
    // Read once and used for all presses of the step, after the early return has spared steps
    // without a press.
    const ActionLookup lookup = ActionLookup::read(step.game_base);
    for (const NewPress& press : *new_presses) {
        KeyRecord record;
        record.state = game.state_name;
        record.pressed_ms = step.now;
        for (const config::BindingTarget& target : press.targets) {
            switch (target.kind) {
            case TargetKind::ActionByIndex: {
                const auto action = static_cast<ActionIndex>(target.action_index);
                // Keyless: the override list finds no game object to key it by.
                if (action >= ACTION_COUNT || !lookup.object(action).has_value()) {
                    record.not_bound.push_back(String(target.action_name.view()));
                    break;
                }
                // These counts are the baseline that write_key_lines subtracts, so hits from
                // before the press do not show.
                record.actions.push_back({action, target.value, hits_of(HitTable::ActionValue, action),
                                          hits_of(HitTable::ActionValueC, action), hits_of(HitTable::PressedBit, action),
                                          hits_of(HitTable::ActionValueB, action)});
                break;
            }
            // The question mark tells a target known by name alone from one that has an index but
            // no object at the moment; both end up in not_bound.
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
        // There is one record per key, so a new press replaces a record still waiting under that
        // key, along with its start time and baseline.
        diagnostics_g.key_records.insert_or_assign(press.key, static_cast<KeyRecord&&>(record));
    }
}

void write_step_diagnostics(const Step& step, const ConfigGroup& config, const OutputGroup& outputs_g,
                            const GameView& game, const ChainStep& chain, const MouseRoute& route,
                            NewPressesView new_presses, DiagnosticsGroup& diagnostics_g, const DownKeys& keys,
                            RunLog& log) {
    // New presses are queued for SNAP only inside this branch. One lookup serves both kinds of
    // line, so they resolve actions from the same reading.
    if (!diagnostics_g.snap_list.empty()) {
        const ActionLookup lookup = ActionLookup::read(step.game_base);
        write_snap_lines(step, lookup, new_presses, diagnostics_g, keys, log);
        write_trace_lines(step, lookup, diagnostics_g, keys, log);
    }
    if (!diagnostics_g.key_records.empty()) write_key_lines(step, outputs_g, chain.aim, diagnostics_g, keys, log);
    if (diagnostics_g.timeline.has_value()) {
        const TimelinePicture picture{game.state_name, state_suffix(chain), route.dx, route.dy};
        write_timeline_step(step, config, outputs_g, picture, diagnostics_g, keys);
    }
}

}  // namespace mx::controls
