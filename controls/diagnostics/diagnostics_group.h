#pragma once
// The developer diagnostics' share of ControlsState: learn probes, the raw
// words last shown of each snap action, key records and snapshot requests,
// the F8 recording's timeline, and the slow step's read recording, dump and
// scan marks. None of it changes what the game sees.

#include <array>
#include <cstdint>
#include <optional>

#include "base/ordered.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"

namespace mx::controls {

// One pending learn measurement: which actions the game read with a nonzero
// value between a key's press and a little after its release.
struct LearnProbe {
    std::optional<std::uint64_t> released;  // `now` of the first step the key was seen up
    String context;                         // state name and suffix at the press
    String via;                             // "native", or the press's pad and key texts joined by "+"
    std::array<std::uint32_t, config::ACTION_COUNT> before{};  // nonzero_reads at the press
    Vec<config::ActionIndex> recent;        // read nonzero within four ticks before the press, ascending
    config::KeyCode key = 0;
};

// Eleven raw words of an action's game object, in the TRACE line's order.
struct TraceSnapshot {
    std::uint32_t words[11] = {};
    friend bool operator==(const TraceSnapshot&, const TraceSnapshot&) = default;
};

// One action target of a recorded key and the four hit counts at its press.
struct KeyAction {
    config::ActionIndex action = 0;
    float value = 1.0f;
    std::uint32_t first_hits = 0;
    std::uint32_t third_hits = 0;
    std::uint32_t pressed_hits = 0;
    std::uint32_t second_hits = 0;
};

// What a pressed key was bound to at its press, until it is let go.
struct KeyRecord {
    Vec<KeyAction> actions;
    Vec<String> not_bound;
    std::string_view state;  // a static state name
    std::uint64_t pressed_ms = 0;
    std::uint64_t pad_inputs = 0;
};

struct SnapRequest {
    config::KeyCode key = 0;
    std::uint64_t due_ms = 0;
};

// An F8 recording while it runs.
struct Timeline {
    String last_line;             // the last picture line written; empty at the start
    Vec<std::uint8_t> snapshot;   // the last 464 bytes of the equipped block, empty while none
    std::uint64_t file = 0;       // the open recording file, when not the writer's (file_ticket)
    std::uint64_t start_ms = 0;
    std::uint64_t contexts_hash = 0;  // of the last CONTEXTS list; 0 at the start
    std::uint64_t contexts_ms = 0;    // the last periodic check; 0 at the start
    std::uint64_t equipped_address = 0;
    std::uint32_t number = 0;
    std::uint32_t line_count = 0;     // lines the per-frame step wrote so far
    // The start armed the write watch: the stop disarms it then, whatever
    // the option says by that time.
    std::uint8_t watch_armed = 0;
    // A write or flush of the file failed (a full disk): the stop says so.
    std::uint8_t write_failed = 0;
    // A frame's text on its way to the file writer (its room comes back
    // from the writer, so a warm frame does not allocate).
    String block;
    // The file as the file writer created it: its create's ticket, which
    // every hand-off of the file names; 0 when `file` is the open file.
    std::uint32_t file_ticket = 0;
    // Until the writer says whether it created the file, the header (its
    // watch line yet to come: the watch is armed only for a file that is
    // there) and the frames' text wait here, in their order.
    std::uint8_t opening = 0;
    std::uint8_t arm_watch = 0;    // the start found the option on and the equipped block
    std::uint8_t held_flush = 0;   // a held frame's lines asked for a flush
    String header;
    String held;
};

struct DiagnosticsGroup {
    Vec<LearnProbe> learn_probes;  // in the order they were made
    OrderedMap<config::ActionIndex, TraceSnapshot> trace_snapshots;
    // The snap_action words resolved at the configuration load, in order.
    Vec<config::ActionIndex> snap_list;
    OrderedMap<config::KeyCode, KeyRecord> key_records;
    Vec<SnapRequest> snap_requests;
    std::optional<Timeline> timeline;  // empty: no recording runs
    // F11 and F8: dumps made so far (the next is this plus 1), each key's
    // state at the last call, and the write_watch option the slow step
    // copies in on its runs.
    std::uint32_t dump_count = 0;
    std::uint8_t f11_was_down = 0;
    std::uint8_t f8_was_down = 0;
    std::uint8_t write_watch_on = 0;
    // Frame-local, storage kept from step to step: the recording's text and
    // picture line of the step.
    String timeline_text;
    String picture_line;
    // Key and action names as the picture lines show them, made once each,
    // so a recording's step allocates nothing once warm.
    OrderedMap<config::KeyCode, String> picture_key_names;
    OrderedMap<config::ActionIndex, String> picture_action_names;

    // The slow step's.
    Vec<std::uint8_t> reads_previous;  // ACTION_COUNT entries once the first recording was made
    std::uint64_t next_reads_ms = 0;
    std::uint8_t bindings_dumped = 0;
    std::optional<String> last_scan_name;
};

}  // namespace mx::controls
