/*
 * Turns one frame of a running recording into text lines and passes them on to the recording file.
 * write_timeline_step first lets settle_recording decide whether a recording still runs, then
 * gathers picture, CONTEXTS and EQUIPPED lines in that order into a reused buffer, and
 * append_timeline_text holds or hands off the result. The Timeline keeps what was last written
 * (picture line, context hash, block snapshot), so an unchanged game adds no lines unless the
 * mouse moved.
 */
#include "controls/diagnostics/timeline.h"

#include <bit>
#include <cstring>

#include "base/format.h"
#include "controls/game/game_actions.h"
#include "controls/game/mapper_actions.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/game/player_components.h"
#include "host/game/game_memory.h"
#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::controls {

using config::ActionIndex;

namespace {

constexpr std::uint64_t MAPPING_CONTEXT_OFFSET = 8;
constexpr std::uint64_t MAPPING_ACTIVE_OFFSET = 65;
constexpr std::uint64_t PERIODIC_MS = 250;
constexpr std::uint32_t FLUSH_EVERY = 64;
constexpr std::size_t HELD_TEXT_LIMIT = std::size_t{1} << 20;

bool plausible(std::uint64_t address) { return plausible_game_pointer(address, 4); }

// The table name: the file's name for the action, else the game table's.
const String& table_name(const OutputGroup& outputs_g, DiagnosticsGroup& diagnostics_g, ActionIndex action) {
    // A name from the file wins over the cached one. The cache fills on an action's first miss, so
    // later frames find the text without building it again; the second find returns a reference to
    // the stored entry, not to a temporary.
    if (const String* name = outputs_g.action_names.find(action)) return *name;
    if (const String* name = diagnostics_g.picture_action_names.find(action)) return *name;
    diagnostics_g.picture_action_names.insert_or_assign(action, config::lookup_action_name(action));
    return *diagnostics_g.picture_action_names.find(action);
}

const String& key_name(DiagnosticsGroup& diagnostics_g, config::KeyCode key) {
    if (const String* name = diagnostics_g.picture_key_names.find(key)) return *name;
    diagnostics_g.picture_key_names.insert_or_assign(key, config::format_key_name(key));
    return *diagnostics_g.picture_key_names.find(key);
}

bool mouse_moved(const TimelinePicture& picture) { return picture.mouse_dx != 0 || picture.mouse_dy != 0; }

void append_picture(String& line, const OutputGroup& outputs_g, const TimelinePicture& picture,
                    DiagnosticsGroup& diagnostics_g, const DownKeys& keys) {
    format_append(line, "{} {} |", picture.state_name, picture.suffix);
    for (config::KeyCode key : keys) {
        line.push_back(' ');
        line.append(key_name(diagnostics_g, key).view());
    }
    line.append(" |");
    for (const auto& e : outputs_g.previous_values) {
        if (e.value == 0.0f) continue;  // NaN is not 0 and is shown
        line.push_back(' ');
        line.append(table_name(outputs_g, diagnostics_g, e.key).view());
        format_append(line, "={:.2}", e.value);
    }
    if (mouse_moved(picture)) format_append(line, " | mouse {:+},{:+}", picture.mouse_dx, picture.mouse_dy);
}

void check_equipped(Timeline& timeline, std::uint64_t t, String& text) {
    std::uint8_t now[EQUIPPED_WEAPONS_BYTES];
    if (!plausible_game_pointer(timeline.equipped_address, 1) ||
        !read_game_memory(timeline.equipped_address, now, EQUIPPED_WEAPONS_BYTES))
        return;
    // An empty snapshot, left when the read at the start failed, makes the first good read a
    // silent baseline. After a failed read the old snapshot stays, so the next good read is
    // compared with the last bytes actually seen.
    if (timeline.snapshot.size() == EQUIPPED_WEAPONS_BYTES && std::memcmp(timeline.snapshot.data(), now, EQUIPPED_WEAPONS_BYTES) != 0) {
        format_append(text, "{:>7} EQUIPPED", t);
        // Compared in 8-byte words, so the block size must be a multiple of 8. If only the word at
        // offset 16 went from 1 to 2, the line gets " +0x10 0x1->0x2".
        for (std::size_t o = 0; o < EQUIPPED_WEAPONS_BYTES; o += 8) {
            std::uint64_t before, after;
            std::memcpy(&before, timeline.snapshot.data() + o, 8);
            std::memcpy(&after, now + o, 8);
            if (before != after) format_append(text, " +{:#x} {:#x}->{:#x}", o, before, after);
        }
        text.push_back('\n');
    }
    timeline.snapshot.resize(EQUIPPED_WEAPONS_BYTES);
    std::memcpy(timeline.snapshot.data(), now, EQUIPPED_WEAPONS_BYTES);
}

}  // namespace

void check_timeline_contexts(const ConfigGroup& config, Timeline& timeline, std::uint64_t game_base, std::uint64_t t,
                             String& text) {
    const MapperActionArray actions = MapperActionArray::read(game_base);
    OrderedMap<std::uint64_t, Vec<String>> contexts;
    if (actions.valid()) {
        for (std::uint64_t i = 0; i < actions.count; ++i) {
            const std::uint64_t e = actions.entry(i);
            struct {
                std::uint32_t unused;
                std::uint32_t n;
                std::uint64_t mappings;
            } head;
            if (!read_game_memory(e, &head, sizeof head)) continue;
            // The count is checked before the next read because it sizes a copy into a fixed stack
            // array; a larger one would run past its end.
            if (head.n < 1 || head.n > ACTION_ENTRY_MAPPING_LIMIT || !plausible(head.mappings)) continue;
            std::uint64_t pointers[ACTION_ENTRY_MAPPING_LIMIT];
            if (!read_game_memory(head.mappings, pointers, 8 * head.n)) continue;
            for (std::uint32_t k = 0; k < head.n; ++k) {
                const std::uint64_t m = pointers[k];
                // One read reaches from the start of the mapping through the active byte, so the
                // context pointer and the flag come from the same copy.
                std::uint8_t mapping[MAPPING_ACTIVE_OFFSET + 1];
                if (!plausible(m) || !read_game_memory(m, mapping, sizeof mapping)) continue;
                if (mapping[MAPPING_ACTIVE_OFFSET] != 1) continue;
                std::uint64_t context;
                std::memcpy(&context, mapping + MAPPING_CONTEXT_OFFSET, 8);
                // The context is entered before the limit of two names is tested: every active
                // context counts towards the hash, while the names are only samples to recognise
                // it by.
                Vec<String>& names = contexts[context];
                if (names.size() >= 2) continue;
                const auto h = read_or_zero<std::uint32_t>(e + ACTION_ENTRY_HASH);
                const config::ActionHash* at = std::find(config.action_table.begin(), config.action_table.end(), h);
                // A hash's position in the action table is its action index. A hash outside the
                // table is shown as a number padded to eight digits, 0x1a2b as 0x00001a2b.
                if (at != config.action_table.end()) {
                    names.push_back(config::lookup_action_name(static_cast<ActionIndex>(at - config.action_table.begin())));
                } else {
                    String name;
                    format_append(name, "{:#010x}", h);
                    names.push_back(name);
                }
            }
        }
    }
    std::uint64_t hash = 0;
    // Depends on order, which the ordered map keeps stable: keys 0x10 and 0x20 give 0x10, then
    // 0x2000 ^ 0x20 = 0x2020. Names are left out, so a change of names alone writes no line.
    for (const auto& c : contexts) hash = std::rotl(hash, 9) ^ c.key;
    if (contexts.empty()) {
        // Zero stands for no contexts, so their disappearance, or an action array that is not
        // valid, is written once and not at each check.
        if (timeline.contexts_hash != 0) {
            timeline.contexts_hash = 0;
            format_append(text, "{:>7} CONTEXTS \n", t);
        }
        return;
    }
    if (hash == timeline.contexts_hash) return;
    timeline.contexts_hash = hash;
    format_append(text, "{:>7} CONTEXTS", t);
    for (const auto& c : contexts) {
        format_append(text, " {:#x}[", c.key);
        for (std::size_t n = 0; n < c.value.size(); ++n) {
            if (n != 0) text.push_back(',');
            text.append(c.value[n].view());
        }
        text.push_back(']');
    }
    text.push_back('\n');
}

void write_timeline_step(const Step& step, const ConfigGroup& config, const OutputGroup& outputs_g,
                         const TimelinePicture& picture, DiagnosticsGroup& diagnostics_g, const DownKeys& keys) {
    // Must come before the reference below is taken: settling can empty the timeline when the file
    // could not be created.
    if (!settle_recording(diagnostics_g)) return;
    Timeline& timeline = *diagnostics_g.timeline;
    const std::uint64_t reading = now_ms();
    const std::uint64_t t = reading > timeline.start_ms ? reading - timeline.start_ms : 0;
    String& text = diagnostics_g.timeline_text;
    String& line = diagnostics_g.picture_line;
    text.clear();
    line.clear();

    append_picture(line, outputs_g, picture, diagnostics_g, keys);
    // The line is compared without its time, which would differ in each frame. Mouse movement
    // forces a line even when the text repeats, since equal counts in two frames are two separate
    // movements.
    if (line != timeline.last_line || mouse_moved(picture)) {
        format_append(text, "{:>7} {}\n", t, line);
        timeline.last_line = line;
    }
    // With the last check at 1000, a reading of 1249 skips the walk through the game's memory and
    // 1250 runs it.
    if (reading >= timeline.contexts_ms + PERIODIC_MS) {
        timeline.contexts_ms = reading;
        check_timeline_contexts(config, timeline, step.game_base, t, text);
    }
    // Zero means the start found no equipped block to watch.
    if (timeline.equipped_address != 0) check_equipped(timeline, t, text);
    append_timeline_text(timeline, text.view());
}

void append_timeline_text(Timeline& timeline, std::string_view text) {
    std::uint32_t lines = 0;
    for (char c : text) lines += c == '\n';
    const std::uint32_t before = timeline.line_count;
    // Lines count from the moment they are composed, also while the text is held. Going from 60 to
    // 65 changes the quotient from 0 to 1 and asks for a flush; going from 65 to 70 does not.
    timeline.line_count += lines;
    // Flushed when this frame's lines reached or passed a multiple of 64;
    // not again in every later frame while the count stands there, which
    // would flush the disk once a frame while nothing happens.
    const bool flush = lines != 0 && timeline.line_count / FLUSH_EVERY != before / FLUSH_EVERY;
    if (timeline.opening != 0) {
        // The file is yet to be created. A create that never comes back (a
        // disk that hangs) must not grow the held text without end: past
        // its bound the text is lost, and the stop says FAILED.
        if (timeline.held.size() + text.size() > HELD_TEXT_LIMIT) {
            timeline.write_failed = 1;
            return;
        }
        timeline.held.append(text);
        // Remembered for open_recording, which hands the held text over in one write and flushes
        // it then.
        if (flush) timeline.held_flush = 1;
        return;
    }
    if (text.empty() && !flush) return;
    timeline.block.clear();
    timeline.block.append(text);
    const WriteTicket ticket = hand_write(recording_file(timeline, flush, false), timeline.block);
    // A result not known yet counts as good here; only a failure already reported marks the
    // recording.
    if (!ticket.written.value_or(true)) timeline.write_failed = 1;
}

}  // namespace mx::controls
