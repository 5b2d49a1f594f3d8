/*
 * Watches which actions the game reads, writes a table of the game's bindings once, and logs where
 * one named action's object, state and source turn up in memory. These jobs are separate calls of
 * the slow step and share DiagnosticsGroup, which keeps the last sample and the next due time,
 * whether the dump was made, and the last scanned name. Game memory is reached through reads that
 * report failure, so a bad pointer shortens a line or leaves a mark in it. Longer texts are built
 * up in a String before they go to the run log or, for the dump, to a file.
 */
#include "controls/diagnostics/slow_diagnostics.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "controls/game/game_actions.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/game/mapper_records.h"
#include "controls/native/mapper_writes.h"
#include "controls/game/mapping_probes.h"
#include "host/game/game_memory.h"
#include "host/process/file_writer.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"

namespace mx::controls {

using config::ActionIndex;

namespace {

constexpr std::uint64_t READS_EVERY_MS = 500;
// The test is a strict less-than, so a read counts while it is 0 to 20 ticks old: at tick 1000 a
// stamp of 980 counts and one of 979 does not.
constexpr std::uint32_t READ_WINDOW_TICKS = 21;
// A binding with 9 or more entries is shown as a question mark, so the array that receives the
// entries needs only 8 elements.
constexpr std::uint32_t DUMP_ENTRY_LIMIT = 9;

constexpr std::uint32_t PAD_REGION_RVA = 0xAB778D0;
constexpr std::size_t PAD_REGION_BYTES = 12288;
// The count starts afresh for each scanned region, so a SCAN line with two regions holds at most
// 80 labels.
constexpr std::size_t SCAN_LABELS = 40;
constexpr std::uint64_t OBJECT_END_PAST_KEY = 0x90;  // 352 - 0xD0
constexpr std::uint64_t SCAN_BLOCK_LIMIT = 316800;  // 900 objects
constexpr std::uint64_t PAGE = 4096;
// Compared with the length before an example is added, so the text may end somewhat past 120
// characters but no example is cut in half.
constexpr std::size_t SURVEY_EXAMPLES = 120;

void append_joined(String& out, const Vec<String>& names) {
    // An empty list becomes a dash, so both halves of the READS line have a value even when
    // actions only started or only stopped.
    if (names.empty()) {
        out.push_back('-');
        return;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i != 0) out.push_back(' ');
        out.append(names[i].view());
    }
}

// ---- guarded bulk reads ------------------------------------------------------

// A copy of game memory whose unreadable pages are marked: one read of the
// whole, else one read a page.
struct BulkCopy {
    Vec<std::uint8_t> bytes;
    Vec<std::uint8_t> page_ok;  // per page of the address range
    std::uint64_t address = 0;

    bool read(std::uint64_t at, std::size_t length) {
        address = at;
        bytes.resize(length);
        const std::uint64_t first_page = at / PAGE;
        // The page of the last byte sets the count, so partly covered pages at both ends are
        // included: at 0x1800 with length 0x2000 the last byte is 0x37FF, and pages 1 to 3 make 3.
        // Length 0 is handled apart because it has no last byte.
        const std::uint64_t pages = length == 0 ? 0 : (at + length - 1) / PAGE - first_page + 1;
        page_ok.resize(pages);
        if (read_game_memory(at, bytes.data(), length)) {
            for (std::size_t p = 0; p < pages; ++p) page_ok[p] = 1;
            return true;
        }
        bool any = false;
        for (std::uint64_t p = 0; p < pages; ++p) {
            // Each piece is clipped to the asked range: 0x1800 with length 0x2000 is read as
            // 0x800, 0x1000 and 0x800 bytes. Each piece lands where a whole read would put it, so
            // offsets into bytes stay valid when pages are missing.
            const std::uint64_t from = std::max(at, (first_page + p) * PAGE);
            const std::uint64_t to = std::min(at + length, (first_page + p + 1) * PAGE);
            // The part of bytes that belongs to a failed page has no meaning and may be left from
            // an earlier read, as scan_action uses one copy twice. Take values through word(),
            // which checks these flags.
            page_ok[p] = read_game_memory(from, bytes.data() + (from - at), to - from) ? 1 : 0;
            any = any || page_ok[p] != 0;
        }
        return any;
    }
    // The u64 at offset o, when all its bytes were read.
    std::optional<std::uint64_t> word(std::size_t o) const {
        if (o + 8 > bytes.size()) return std::nullopt;
        const std::uint64_t first_page = address / PAGE;
        // Eight bytes can straddle a page border, for example from page offset 0xFFC, so the pages
        // of the first and the last byte must both have been read.
        if (page_ok[(address + o) / PAGE - first_page] == 0 || page_ok[(address + o + 7) / PAGE - first_page] == 0)
            return std::nullopt;
        std::uint64_t w;
        std::memcpy(&w, bytes.data() + o, 8);
        return w;
    }
};

struct ScanTarget {
    std::uint64_t object, state;
    std::uint32_t source;

    const char* label(std::uint64_t w) const {
        if (w == object) return "action";
        if (w == state) return "state";
        // A source is a 32-bit code, so only the low half of the word is compared. A source of 0
        // is left out because it would label every word whose low half is zero.
        if (source != 0 && static_cast<std::uint32_t>(w) == source) return "source";
        return nullptr;
    }
};

void append_labels(String& out, const BulkCopy& copy, std::size_t length, const ScanTarget& target,
                   std::string_view region) {
    std::size_t shown = 0;
    // The step is 4 although a word is 8 bytes wide, so pointers and 32-bit codes are found on any
    // 4-byte border.
    for (std::size_t o = 0; o + 8 <= length && shown < SCAN_LABELS; o += 4) {
        std::optional<std::uint64_t> w = copy.word(o);
        if (!w.has_value()) continue;
        if (const char* label = target.label(*w)) {
            format_append(out, " | {}+{:#x}={}", region, o, label);
            ++shown;
        }
    }
}

// 0x10001 <= p < 0x7FFFFFFF0000 with `bytes` bytes left in p's page.
bool words_fit(std::uint64_t p, std::uint64_t bytes) {
    // A range that stays in one page cannot run into an unreadable neighbour. The page offset may
    // be at most 0xFC0 for 64 bytes and 0xF80 for 128.
    return p >= LOWEST_MAPPING_POINTER && p < MAPPING_POINTER_END && (p & 0xFFF) <= PAGE - bytes;
}

// `count` words at p, each " {:08x}", when p passes the test and reads.
void append_words_at(String& out, std::uint64_t p, std::size_t count) {
    // This array sets the limit for count: callers may pass at most 32. When a check or the read
    // fails nothing is appended, and the caller's label stands with no words after it.
    std::uint32_t words[32];
    if (!words_fit(p, 4 * count) || !read_game_memory(p, words, 4 * count)) return;
    for (std::size_t i = 0; i < count; ++i) format_append(out, " {:08x}", words[i]);
}

std::uint64_t u64_at(const std::uint8_t* bytes, std::size_t offset) {
    std::uint64_t v;
    std::memcpy(&v, bytes + offset, 8);
    return v;
}

void log_buffer_line(RunLog& log, const String& line) { log_run_line(log, line.view()); }

void survey_sources(std::span<const ActionKeyPair> keys, RunLog& log) {
    struct TypeCount {
        std::uint32_t count = 0;
        String examples;
    };
    OrderedMap<std::uint32_t, TypeCount> types;
    for (const ActionKeyPair& pair : keys) {
        // Room for the 0x28 bytes before the entries and for four entries of 16 bytes, 104 bytes
        // in one read. An action for which this read fails is left out of the survey.
        std::uint8_t head[0x28 + 16 * 4];
        if (!read_game_memory(pair.key - ACTION_KEY_OFFSET, head, sizeof head)) continue;
        std::uint32_t n;
        std::memcpy(&n, head, 4);
        // The count comes from game memory, so it is held to the four entries that were read. An
        // action with 6 entries adds 4 to the totals.
        n = std::min<std::uint32_t>(n, 4);
        for (std::uint32_t k = 0; k < n; ++k) {
            std::uint32_t id;
            std::memcpy(&id, head + 0x28 + 16 * k, 4);
            // The id without its low byte is the type: 0x1005 and 0x1007 both count under 0x10.
            TypeCount& t = types[id >> 8];
            t.count += 1;
            if (t.examples.size() < SURVEY_EXAMPLES)
                format_append(t.examples, " {}={:#x}", config::lookup_action_name(pair.index), id);
        }
    }
    for (const auto& t : types)
        log_run_line(log, "SCAN source type {:#x}: {} bindings, e.g.{}", t.key, t.value.count, t.value.examples);
}

}  // namespace

void record_reads(const SlowStep& slow, const ConfigGroup& config, const GameStateGroup& game_g,
                  DiagnosticsGroup& diagnostics_g, RunLog& log) {
    const std::uint64_t now = slow.now_ms;
    ActionReadWatch& watch = ACTION_READ_WATCH;
    const bool on = config.config.options.log_reads;
    const bool bit = (watch.flags.load(std::memory_order_relaxed) & READ_WATCH_ALL) != 0;
    // The watch's own flag tells whether recording is on, so the option is carried over only when
    // the two differ. Switching on goes straight to the first sample if one is due; switching off
    // ends the step.
    if (on != bit) {
        if (on) {
            watch.set_flags(READ_WATCH_ALL);
        } else {
            watch.clear_flags(READ_WATCH_ALL);
            return;
        }
    }
    if (!on || now < diagnostics_g.next_reads_ms) return;
    // Counted from now and not from the missed due time, so a long pause is followed by one sample
    // and not by a burst.
    diagnostics_g.next_reads_ms = now + READS_EVERY_MS;
    const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    std::uint8_t current[ACTION_COUNT];
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
        const std::uint32_t stamp = watch.last_read_tick[i].load(std::memory_order_relaxed);
        // A stamp of 0 means that no read is on record. The subtraction is unsigned, so the age
        // stays right when the tick counter wraps: from 0xFFFFFFFE to 5 it is 7.
        current[i] = stamp != 0 && tick - stamp < READ_WINDOW_TICKS ? 1 : 0;
    }
    String line;
    // Any other size means there is no earlier sample to compare with, so this line lists every
    // action being read. Later samples log only the differences, and nothing when there are none.
    if (diagnostics_g.reads_previous.size() != ACTION_COUNT) {
        format_append(line, "READS in {}: ", game_g.last_state);
        bool first = true;
        for (std::size_t i = 0; i < ACTION_COUNT; ++i) {
            if (current[i] != 1) continue;
            if (!first) line.push_back(' ');
            first = false;
            line.append(config::lookup_action_name(static_cast<ActionIndex>(i)).view());
        }
        log_buffer_line(log, line);
    } else {
        const std::span<const std::uint8_t> previous(diagnostics_g.reads_previous.data(), ACTION_COUNT);
        const Vec<String> started = changed_action_names(current, previous, 1);
        const Vec<String> stopped = changed_action_names(current, previous, 0);
        if (!started.empty() || !stopped.empty()) {
            format_append(line, "READS in {}: started ", game_g.last_state);
            append_joined(line, started);
            line.append(" | stopped ");
            append_joined(line, stopped);
            log_buffer_line(log, line);
        }
    }
    // Stored even when the sample gave no line, so the next comparison is with this one. The
    // resize also ends the first-sample case above.
    diagnostics_g.reads_previous.resize(ACTION_COUNT);
    std::memcpy(diagnostics_g.reads_previous.data(), current, ACTION_COUNT);
}

String bindings_dump_text(std::uint64_t game_base, std::span<const ReplacedBinding> replaced,
                          std::uint32_t& with_mappings) {
    String text("id\tname\tmappings\n");
    with_mappings = 0;
    for (ActionIndex a = 0; a < ACTION_COUNT; ++a) {
        format_append(text, "{:#05x}\t{}\t", a, config::lookup_action_name(a));
        const MappingList mappings = find_action_mappings(game_base, a);
        // Counts an action as soon as it has a mapping, even if its binding cannot be read and
        // prints as a question mark.
        if (!mappings.empty()) with_mappings += 1;
        for (std::size_t i = 0; i < mappings.size(); ++i) {
            if (i != 0) text.append(" | ");
            struct {
                std::uint64_t unknown;
                std::uint64_t target;
                std::uint64_t binding;
                std::uint32_t id;
            } m{};
            // 0x1C is where id ends: three 8-byte fields and one of 4 make 28 bytes. With sizeof m
            // the read would also take in the padding, 32 bytes in all.
            const bool readable = read_game_memory(mappings[i], &m, 0x1C);
            std::uint64_t value = 0;
            // The value shown is the word at target as an offset from game_base. If that word
            // cannot be read, the fallback game_base gives 0 after the subtraction, the same as
            // for a mapping with no usable target.
            if (readable && is_usable_mapping_pointer(m.target))
                value = read_game<std::uint64_t>(m.target).value_or(game_base) - game_base;
            format_append(text, "{:x}:{:x}=", value, readable ? m.id : 0);
            std::uint64_t b = readable ? m.binding : 0;
            // The runtime's binding is swapped for the game's before anything is read through b,
            // so the entries printed are the game's. Both the action and the address must match.
            for (const ReplacedBinding& r : replaced)
                if (r.action == a && r.runtime_binding == b) b = r.game_binding;
            GameBinding binding;
            GameSourceEntry entries[DUMP_ENTRY_LIMIT - 1];
            // The order of these tests matters: the count is known only after binding is read, and
            // it must pass the limit before the entries are copied into their 8 elements. A count
            // of 0 needs no entries read and leaves nothing after the equals sign, but its entries
            // pointer must still be usable.
            if (!is_usable_mapping_pointer(b) || !read_game_memory(b, &binding, sizeof binding) ||
                binding.count >= DUMP_ENTRY_LIMIT || !is_usable_mapping_pointer(binding.entries) ||
                (binding.count != 0 &&
                 !read_game_memory(binding.entries, entries, sizeof(GameSourceEntry) * binding.count))) {
                text.push_back('?');
                continue;
            }
            for (std::uint32_t k = 0; k < binding.count; ++k) {
                if (k != 0) text.push_back(',');
                format_append(text, "{:x}", entries[k].code);
                // Tag and detail appear only when they add something: code 0x57 with the key tag
                // prints as 57, and with detail 2 as 57/2.
                if (entries[k].tag != SOURCE_TAG_KEY) format_append(text, "+{:x}", entries[k].tag);
                if (entries[k].detail != 0) format_append(text, "/{:x}", entries[k].detail);
            }
        }
        text.push_back('\n');
    }
    return text;
}

namespace {

bool dump_due(const DiagnosticsGroup& diagnostics_g, std::uint64_t game_base) {
    if (diagnostics_g.bindings_dumped == 1) return false;
    // While the game rebinds (the byte is not 0) its records are in motion.
    return !mapper_on_hold(game_base);
}

void append_replacements(Vec<ReplacedBinding>& out, ActionIndex action, const Vec<BindingReplacement>& replacements) {
    for (const BindingReplacement& r : replacements) out.push_back({action, r.runtime_binding, r.game_binding});
}

}  // namespace

void collect_replaced_bindings(const NativeMapperGroup& mapper_g, Vec<ReplacedBinding>& out) {
    for (const auto& [action, bound] : mapper_g.native_bound) append_replacements(out, action, bound.replacements);
    for (const auto& [action, bound] : mapper_g.native_axes_bound) append_replacements(out, action, bound.replacements);
}

void dump_bindings(const SlowStep& slow, const NativeMapperGroup& mapper_g, DiagnosticsGroup& diagnostics_g,
                   RunLog& log) {
    // The list is made only for the one dump, not in every slow step after.
    if (!dump_due(diagnostics_g, slow.game_base)) return;
    Vec<ReplacedBinding> replaced;
    collect_replaced_bindings(mapper_g, replaced);
    dump_bindings(slow, replaced.span(), diagnostics_g, log);
}

void dump_bindings(const SlowStep& slow, std::span<const ReplacedBinding> replaced, DiagnosticsGroup& diagnostics_g,
                   RunLog& log) {
    const std::uint64_t game_base = slow.game_base;
    // Tested here as well because this overload can be called directly, without the one that takes
    // the mapper group.
    if (!dump_due(diagnostics_g, game_base)) return;
    // Set before the file is written, so a failed write is logged and not tried again in the next
    // slow step.
    diagnostics_g.bindings_dumped = 1;
    std::uint32_t with_mappings = 0;
    String text = bindings_dump_text(game_base, replaced, with_mappings);
    const WidePath path = join_wide_path(find_game_folder(), BINDINGS_DUMP_NAME);
    const WriteTicket wrote = hand_write({nullptr, path.c_str(), false, false}, text);
    auto line = [&](std::string_view outcome) {
        return format("BINDDUMP {} of {} actions have bindings -> marlinox-bindings-dump.tsv ({})", with_mappings,
                      ACTION_COUNT, outcome);
    };
    log_outcome_line(log, wrote, line("written").view(), line("FAILED").view());
}

void apply_write_watch_option(const ConfigGroup& config, DiagnosticsGroup& diagnostics_g) {
    diagnostics_g.write_watch_on = config.config.options.write_watch ? 1 : 0;
}

void scan_action(const SlowStep& slow, const ConfigGroup& config, const KeyTablesGroup& key_tables_g,
                 DiagnosticsGroup& diagnostics_g, RunLog& log) {
    const std::uint64_t game_base = slow.game_base;
    if (!config.config.scan_action.has_value()) return;
    const String& name = *config.config.scan_action;
    if (diagnostics_g.last_scan_name.has_value() && *diagnostics_g.last_scan_name == name) return;
    // Stored before the lookups, so an unknown name or an unreadable object is not tried again in
    // every slow step. The same name is scanned again only after another one has been set in
    // between.
    diagnostics_g.last_scan_name = name;

    std::optional<ActionIndex> index = config::find_action(config.action_table.span(), name.view());
    if (!index.has_value()) return;
    std::optional<std::uint64_t> object = ActionLookup::read(game_base).object(*index);
    std::uint8_t bytes[ACTION_OBJECT_BYTES];
    // An unreadable object is no object: nothing is logged.
    if (!object.has_value() || !read_action_object(*object, bytes)) return;
    const ScanTarget target{*object, *object + ACTION_KEY_OFFSET,
                            ACTION_READ_WATCH.last_game_source[*index].load(std::memory_order_relaxed)};
    const std::span<const ActionKeyPair> keys(key_tables_g.key_pairs.data(), key_tables_g.key_pair_count);

    String line;
    format_append(line, "SCAN {}: id {:#x} action {:#x} state {:#x} source {:#x} | binding u32 {:08x}", name, *index,
                  target.object, target.state, target.source,
                  read_game<std::uint32_t>(game_base + ACTION_MAPPINGS_RVA + 4 * *index).value_or(0));
    BulkCopy copy;
    // The result is not needed: words on unreadable pages are skipped by word() and give no
    // labels.
    copy.read(game_base + PAD_REGION_RVA, PAD_REGION_BYTES);
    append_labels(line, copy, PAD_REGION_BYTES, target, "pad");
    // The first and last pair are taken as the ends of the range, so this relies on key_pairs
    // being in ascending order of address. A key lies inside its object: lo steps back to the
    // start of the first object and hi goes on to the end of the last.
    const std::uint64_t lo = keys.empty() ? 0 : keys.front().key - ACTION_KEY_OFFSET;
    const std::uint64_t hi = keys.empty() ? 0 : keys.back().key + OBJECT_END_PAST_KEY;
    format_append(line, " | actions {:#x}..{:#x}", lo, hi);
    // A range that is empty, reversed or longer than 316800 bytes is not copied, which bounds the
    // memory used. Its ends are in the line either way.
    if (lo != 0 && hi > lo && hi - lo <= SCAN_BLOCK_LIMIT && plausible_game_pointer(lo, 1)) {
        copy.read(lo, hi - lo);
        append_labels(line, copy, hi - lo, target, "block");
    }
    log_buffer_line(log, line);

    line.clear();
    format_append(line, "SCAN {} object:", name);
    for (std::size_t i = 0; i < 16; ++i) {
        std::uint32_t w;
        std::memcpy(&w, bytes + 4 * i, 4);
        format_append(line, " {:08x}", w);
    }
    log_buffer_line(log, line);

    // These three fields are taken for pointers whatever they hold. The value is always printed,
    // but append_words_at follows it only if it passes words_fit.
    for (std::uint64_t k : {8u, 16u, 32u}) {
        const std::uint64_t p = u64_at(bytes, k);
        line.clear();
        format_append(line, "SCAN {} +{:#x} -> {:#x} (action{:+#x}):", name, k, p, p - target.object);
        append_words_at(line, p, 16);
        log_buffer_line(log, line);
    }

    const std::uint64_t m = u64_at(bytes, 0x10);
    if (words_fit(m, 128)) {
        // Zeroed so that after a failed read the two inner addresses are 0, which lies below the
        // lowest accepted pointer and gets no words.
        std::uint64_t head[3] = {};
        const bool readable = read_game_memory(m, head, sizeof head);
        line.clear();
        format_append(line, "SCAN {} mapping (game vtable rva {:#x})", name, readable ? head[0] - game_base : 0);
        const struct {
            const char* label;
            std::uint64_t address;
        } records[] = {{"M", m}, {"M+8->", head[1]}, {"M+0x10->", head[2]}};
        for (const auto& r : records) {
            format_append(line, " || {} {:#x}:", r.label, r.address);
            append_words_at(line, r.address, 32);
        }
        log_buffer_line(log, line);
    }

    // Covers all key pairs and not just the named action, so it runs after the lines about that
    // action.
    survey_sources(keys, log);
}

}  // namespace mx::controls
