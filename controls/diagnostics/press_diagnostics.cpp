/*
 * Logs what the game does with its actions while keys are used. For native keys and for presses
 * bound to pad inputs or key aliases, write_learn_lines opens a probe holding the read counts at
 * the press; some time after the release it writes the actions whose counts rose (LEARN) and the
 * recent values of the top one (RING). Probes wait in DiagnosticsGroup from step to step, and the
 * counts come from the shared ACTION_READ_WATCH. write_trace_lines works apart from that: it logs
 * a listed action's object words when they differ from the last snapshot.
 */
#include "controls/diagnostics/press_diagnostics.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/format.h"
#include "controls/bindings/action_values.h"
#include "controls/bindings/evaluation.h"
#include "controls/bindings/target_text.h"
#include "controls/diagnostics/key_summaries.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/step/step_log.h"
#include "host/game/game_memory.h"

namespace mx::controls {

using config::ActionIndex;
using config::KeyCode;
using config::TargetKind;

namespace {

// Relative to the game's base address; the RING line labels the value read there with the last
// digits of this offset.
constexpr std::uint32_t SECOND_CLOCK_RVA = 0xA9B3F50;
// Counted from the step that saw the release, and to be exceeded: a probe released at 500 is still
// waiting at 600 and ripe at 601.
constexpr std::uint64_t RIPE_AFTER_MS = 100;
constexpr std::uint32_t RECENT_TICKS = 4;
constexpr std::size_t LEARN_ITEMS = 16;
// Also the size of the local array in write_ring_line, so the number of entries read must be
// capped by it.
constexpr std::uint32_t RING_ENTRIES_SHOWN = 8;
// The capacity comes out of game memory and serves as a divisor; a value outside 1 to this limit
// means that no entries are read.
constexpr std::uint32_t RING_CAPACITY_LIMIT = 4095;

// Object offsets of the TRACE words, in the line's order.
constexpr std::uint32_t TRACE_OFFSETS[11] = {0xE0, 0xE4, 0xE8, 0xEC, 0x108, 0x114, 0x158, 0x118, 0x11C, 0x10C, 0x110};

// Copies the bytes, so the offset needs no alignment. There is no bounds check: the caller keeps
// offset plus size within the object.
template <class T>
T word_at(const std::uint8_t* bytes, std::size_t offset) {
    T v;
    std::memcpy(&v, bytes + offset, sizeof v);
    return v;
}

bool is_down(const DownKeys& keys, KeyCode key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); }

bool is_new_press(NewPressesView new_presses, KeyCode key) {
    for (const NewPress& press : *new_presses)
        if (press.key == key) return true;
    return false;
}

// The state a probe was started in, as the DOWN lines show it.
struct ProbeContext {
    std::string_view state_name;
    std::string_view suffix;
};

// A probe with the read counts as they stand at the press.
LearnProbe& add_probe(DiagnosticsGroup& diagnostics_g, ProbeContext context, KeyCode key, std::string_view via) {
    const ActionReadWatch& watch = ACTION_READ_WATCH;
    // Read once before the loop, so that all actions are measured against the same tick.
    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    LearnProbe& probe = diagnostics_g.learn_probes.emplace_back();
    probe.key = key;
    probe.via = via;
    format_append(probe.context, "{}{}", context.state_name, context.suffix);
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        probe.before[i] = watch.nonzero_reads[i].load(std::memory_order_relaxed);
        // 0 is "never": otherwise, while the tick is below 4 just after the
        // start, every action would count as read just before the press.
        const std::uint32_t stamp = watch.last_nonzero_tick[i].load(std::memory_order_relaxed);
        // At tick 100, stamps 97 to 100 count as recent and 96 does not. The list is filled in
        // ascending index order, which write_learn_line depends on.
        if (stamp != 0 && tick - stamp < RECENT_TICKS) probe.recent.push_back(static_cast<ActionIndex>(i));
    }
    return probe;
}

// Opens probes from two sources: native keys that have just gone down without being a new press,
// and new presses with a pad input or key alias among their targets. A key in both groups is left
// to the second, so it gets one probe.
void start_learn_probes(const Step& step, const ConfigGroup& config, const BindingEngineGroup& engine_g,
                        ProbeContext context, NewPressesView new_presses, DiagnosticsGroup& diagnostics_g,
                        const DownKeys& keys, RunLog& log) {
    if (!config.config.native_bindings.empty()) {
        for (KeyCode key : keys) {
            // A key held since the last step has its probe already; only the change from up to
            // down starts one.
            if (engine_g.previous_down_keys.contains(key) || !config.key_facts.has(key, config::KEY_NATIVE) ||
                is_new_press(new_presses, key))
                continue;
            log_step_line(log, step.now, "DOWN {} in {}{}: native", config::format_key_name(key), context.state_name,
                          context.suffix);
            add_probe(diagnostics_g, context, key, "native");
        }
    }
    String via;
    for (const NewPress& press : *new_presses) {
        via.clear();
        for (const config::BindingTarget& target : press.targets) {
            // Targets that are actions add no text, so a press with nothing else leaves via empty
            // and gets no probe. Several pad or alias targets are joined with '+' into one probe.
            if (target.kind != TargetKind::PadInput && target.kind != TargetKind::KeyAlias) continue;
            if (!via.empty()) via.push_back('+');
            if (target.kind == TargetKind::PadInput)
                append_pad_text(via, pad_input_of(target));
            else
                append_key_text(via, target.alias_key);
        }
        if (!via.empty()) add_probe(diagnostics_g, context, press.key, via.view());
    }
}

struct LearnItem {
    std::uint32_t count;
    ActionIndex action;
};

// The RING line of the action the game read most since the press; none
// without a readable object and value block.
void write_ring_line(const Step& step, ActionIndex action, RunLog& log) {
    std::optional<std::uint64_t> object = ActionLookup::read(step.game_base).object(action);
    std::uint8_t bytes[ACTION_OBJECT_BYTES];
    if (!object.has_value() || !read_action_object(*object, bytes)) return;
    // The same field that append_snap_line reads for its row; here the whole value block behind it
    // is fetched.
    const std::uint64_t block_address = word_at<std::uint64_t>(bytes, 0xD8);
    if (word_at<std::uint32_t>(bytes, 0xD4) == 0 || block_address == 0) return;
    // Filled by one read, so the row, the ring's head and its counts below all come from the same
    // copy.
    GameActionValue block;
    if (!plausible_game_pointer(block_address, 4) || !read_game_memory(block_address, &block, sizeof block)) return;

    LogLine line(log, step.now);
    String& out = line.text();
    format_append(out, "RING {} state+0x48:", config::lookup_action_name(action));
    for (std::size_t offset = 0x118; offset <= 0x124; offset += 4)
        format_append(out, " {:08x}", word_at<std::uint32_t>(bytes, offset));
    const std::uint64_t base = step.game_base;
    format_append(out, " | clk c74={} b3f50={} frame={} | row:", read_game_time(base),
                  read_game<std::uint32_t>(base + SECOND_CLOCK_RVA).value_or(0), read_game_frame(base));
    // The first twelve words of the block are shown raw, taken from the copy already made and not
    // from a second read of the game.
    std::uint32_t row[12];
    std::memcpy(row, &block, sizeof row);
    for (std::uint32_t word : row) format_append(out, " {:08x}", word);
    format_append(out, " | ring cap={} n={} head={}:", block.capacity, block.entry_count, block.head);
    if (block.entries != 0 && block.capacity >= 1 && block.capacity <= RING_CAPACITY_LIMIT && block.entry_count != 0 &&
        plausible_game_pointer(block.entries, 4)) {
        // The number of entries is the game's own and may be large; only the newest few are read.
        const std::uint32_t shown = std::min(block.entry_count, RING_ENTRIES_SHOWN);
        SourceEntry entries[RING_ENTRIES_SHOWN];
        bool readable = true;
        // Goes backwards from the head and wraps. With head 2 and capacity 5, the slots are 2, 1,
        // 0, 4, 3. Adding the capacity first keeps the unsigned difference from going below zero,
        // and the 64-bit type keeps the sum from overflowing.
        for (std::uint32_t j = 0; j < shown && readable; ++j) {
            // The game's head may stand at or past the capacity: wrap it too.
            const std::uint64_t at = (static_cast<std::uint64_t>(block.head) + block.capacity - j % block.capacity) %
                                     block.capacity;
            // One failed read ends the loop and drops the entries altogether, so unset array
            // elements are never printed.
            readable = read_game_memory(block.entries + at * sizeof(SourceEntry), &entries[j], sizeof(SourceEntry));
        }
        if (readable)
            for (std::uint32_t j = 0; j < shown; ++j)
                format_append(out, " [{:08x} {} {}]", entries[j].source, std::bit_cast<float>(entries[j].value), entries[j].time);
    }
}

void write_learn_line(const Step& step, const LearnProbe& probe, RunLog& log) {
    const ActionReadWatch& watch = ACTION_READ_WATCH;
    // Has room for the whole action table, so count cannot run past it.
    LearnItem items[ACTION_COUNT];
    std::size_t count = 0;
    std::size_t next_recent = 0;
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        // Steps through recent alongside the table, which works because both ascend. Actions the
        // game was already reading non-zero just before the press are passed over, as their counts
        // would rise without it.
        if (next_recent < probe.recent.size() && probe.recent[next_recent] == i) {
            ++next_recent;
            continue;
        }
        // Non-zero reads since the press. The unsigned difference stays right if the counter
        // wrapped, and it includes reads caused by other inputs in the same time.
        const std::uint32_t d = watch.nonzero_reads[i].load(std::memory_order_relaxed) - probe.before[i];
        if (d != 0) items[count++] = {d, static_cast<ActionIndex>(i)};
    }
    // Largest count first, equal counts by ascending index (a stable sort would
    // want a buffer from the C runtime).
    std::sort(items, items + count, [](const LearnItem& a, const LearnItem& b) {
        return a.count != b.count ? a.count > b.count : a.action < b.action;
    });

    {
        LogLine line(log, step.now);
        String& out = line.text();
        format_append(out, "LEARN {} in {} via {}:", config::format_key_name(probe.key), probe.context, probe.via);
        if (count == 0) out.append(" nothing read");
        for (std::size_t i = 0; i < count && i < LEARN_ITEMS; ++i)
            format_append(out, " {}({})", config::lookup_action_name(items[i].action), items[i].count);
    }
    // After the sort the first item has the highest count. The block above has ended, so the LEARN
    // line's object is gone before the RING line's begins.
    if (count != 0) write_ring_line(step, items[0].action, log);
}

// A first pass marks releases on all probes, a second writes those that are ripe. Without a ripe
// one, the second pass is skipped.
void report_learn_probes(const Step& step, DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log) {
    Vec<LearnProbe>& probes = diagnostics_g.learn_probes;
    bool any_ripe = false;
    for (LearnProbe& probe : probes) {
        // Set in the first step that finds the key up and not cleared again, so pressing the key
        // once more does not prolong this probe.
        if (!probe.released.has_value() && !is_down(keys, probe.key)) probe.released = step.now;
        if (probe.released.has_value() && step.now > *probe.released + RIPE_AFTER_MS) any_ripe = true;
    }
    if (!any_ripe) return;
    // Newest first; the ones still waiting keep their order.
    for (std::size_t i = probes.size(); i-- > 0;) {
        const LearnProbe& probe = probes[i];
        if (!probe.released.has_value() || step.now <= *probe.released + RIPE_AFTER_MS) continue;
        write_learn_line(step, probe, log);
        // Erasing shifts only the probes behind i, which have been visited, so the lower indices
        // stay valid. probe refers into the list and must not be used after this.
        probes.erase(i, i + 1);
    }
}

}  // namespace

// The wheel layer wins: with both active the suffix is "+wheel" and aim does not show.
std::string_view state_suffix(const ChainStep& chain) {
    return chain.wheel_layer ? "+wheel" : chain.aim ? "+aim" : "";
}

// The pointer test runs first and spares the read for an implausible address. On false the
// contents of bytes must not be used.
bool read_action_object(std::uint64_t object, std::uint8_t (&bytes)[ACTION_OBJECT_BYTES]) {
    return plausible_game_pointer(object, 4) && read_game_memory(object, bytes, ACTION_OBJECT_BYTES);
}

void write_learn_lines(const Step& step, const ConfigGroup& config, const BindingEngineGroup& engine_g,
                       const GameView& game, const ChainStep& chain, NewPressesView new_presses,
                       DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log) {
    const ProbeContext context{game.state_name, state_suffix(chain)};
    // Runs before the report, so a probe opened now can have its release noted in this step, but
    // it cannot be ripe until more than 100 ms later.
    start_learn_probes(step, config, engine_g, context, new_presses, diagnostics_g, keys, log);
    if (!diagnostics_g.learn_probes.empty()) report_learn_probes(step, diagnostics_g, keys, log);
}

void write_trace_lines(const Step& step, const ActionLookup& lookup, DiagnosticsGroup& diagnostics_g,
                       const DownKeys& keys, RunLog& log) {
    for (ActionIndex action : diagnostics_g.snap_list) {
        std::optional<std::uint64_t> object = lookup.object(action);
        std::uint8_t bytes[ACTION_OBJECT_BYTES];
        if (!object.has_value() || !read_action_object(*object, bytes)) continue;
        TraceSnapshot s;
        for (std::size_t i = 0; i < 11; ++i) s.words[i] = word_at<std::uint32_t>(bytes, TRACE_OFFSETS[i]);
        // An action without a snapshot gets a line at its first readable step; after that, only a
        // change in one of the eleven words brings another.
        const TraceSnapshot* known = diagnostics_g.trace_snapshots.find(action);
        if (known != nullptr && *known == s) continue;
        LogLine line(log, step.now);
        String& out = line.text();
        // Only the low twelve bits of the frame number are shown: 0x12345 appears as 0x345.
        format_append(out, "TRACE {} f={:#x} keys=", config::lookup_action_name(action),
                      read_game_frame(step.game_base) & 0xFFF);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (i != 0) out.push_back('+');
            out.append(config::format_key_name(keys[i]).view());
        }
        const std::uint32_t* w = s.words;
        // The labels follow the order of TRACE_OFFSETS, so a change to that table must be made
        // here as well. The fifth word, head, is printed in decimal and the others in hex.
        format_append(out,
                      " | src {:08x} cur {:08x} psrc {:08x} prev {:08x} head {} stamp {:08x} flags {:08x} 118 {:08x} "
                      "11c {:08x} 10c {:08x} 110 {:08x}",
                      w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10]);
        // Replaced only when a line is written, so the next step compares with what the log last
        // showed.
        diagnostics_g.trace_snapshots.insert_or_assign(action, s);
    }
}

}  // namespace mx::controls
