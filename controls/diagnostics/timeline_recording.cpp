#include "controls/diagnostics/timeline_recording.h"

#include <bit>
#include <utility>

#include "base/format.h"
#include "base/ordered.h"
#include "controls/game/player_components.h"
#include "host/game/game_memory.h"
#include "host/game/write_watch.h"
#include "host/process/clock.h"
#include "host/process/file_writer.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::controls {

constinit std::atomic<std::uint32_t> TIMELINE_COUNT{0};

namespace {

// The equipped weapon's two watched words.
constexpr std::uint64_t FIRST_WATCHED = 0x88;
constexpr std::uint64_t SECOND_WATCHED = 0x90;
constexpr std::uint64_t IMAGE_SPAN = 0xC000000;

// The file is created by the file writer; its ticket names it from then on.
WriteTicket create_recording_file(std::uint32_t n) {
    const WidePath path = join_wide_path(find_game_folder(), format("marlinox-timeline-{}.txt", n).view());
    return hand_create(path.c_str());
}

// The file is there: the watch is armed when the start asked for it, and the
// header (with the watch's line) goes to the file ahead of the frames' text
// held meanwhile.
void open_recording(Timeline& timeline) {
    // An earlier recording's hits are not this one's, armed or not.
    WATCH_HITS.count.store(0, std::memory_order_relaxed);
    const std::uint64_t block = timeline.equipped_address;
    if (timeline.arm_watch != 0) {
        WATCH_ADDR[0].store(block + FIRST_WATCHED, std::memory_order_relaxed);
        WATCH_ADDR[1].store(block + SECOND_WATCHED, std::memory_order_relaxed);
        const std::uint32_t threads = set_write_watch(true);
        timeline.watch_armed = 1;
        format_append(timeline.header, "write watch on the equipped weapon ({:#x} +0x88 / +0x90) in {} threads\n",
                      block, threads);
    }
    timeline.opening = 0;
    timeline.header.append(timeline.held.view());
    timeline.held = String();
    // A failure the writer meets shows in the stop line.
    const bool flush = timeline.held_flush != 0;
    timeline.held_flush = 0;
    if (!hand_write(recording_file(timeline, flush, false), timeline.header).written.value_or(true))
        timeline.write_failed = 1;
}

void append_image_address(String& text, std::uint64_t game_base, std::uint64_t address) {
    if (address >= game_base && address - game_base < IMAGE_SPAN)
        format_append(text, "game+{:#x}", address - game_base);
    else
        format_append(text, "{:#x}", address);
}

// Disarms the watch and lists the ring's entries, counted by code address,
// ascending, an address's slot 0 before its slot 1.
void append_watch_summary(String& text, std::uint64_t game_base) {
    // Read after disarming, without a lock: a hit that was already being
    // recorded when the watch was disarmed may still overwrite a slot, which
    // the ring allows.
    const std::uint32_t threads = set_write_watch(false);
    const std::uint32_t hits = WATCH_HITS.count.load(std::memory_order_relaxed);
    format_append(text, "write watch off ({} threads); {} write(s) to the equipped weapon, last 64 by code address:\n",
                  threads, hits);
    // Keyed by the entry turned left by one: the address above, the slot in
    // bit 0, so the map's order is the listing's.
    OrderedMap<std::uint64_t, std::uint32_t> counts;
    const std::uint32_t kept = hits < WATCH_RING_SIZE ? hits : WATCH_RING_SIZE;
    for (std::uint32_t slot = 0; slot < kept; ++slot)
        ++counts[std::rotl(WATCH_HITS.entries[slot].load(std::memory_order_relaxed), 1)];
    for (const auto& c : counts) {
        const std::uint64_t entry = std::rotr(c.key, 1);
        text.append("  ");
        append_image_address(text, game_base, watch_hit_address(entry));
        format_append(text, " x{} (slot {})\n", c.value, watch_hit_slot(entry));
    }
}

}  // namespace

FileWrite recording_file(const Timeline& timeline, bool flush, bool close) {
    return {reinterpret_cast<win::Handle>(timeline.file), nullptr, flush, close, timeline.file_ticket};
}

PendingLine start_timeline(DiagnosticsGroup& diagnostics_g, std::uint64_t game_base, std::string_view state_line) {
    const std::uint32_t n = TIMELINE_COUNT.fetch_add(1, std::memory_order_relaxed) + 1;
    // The line follows the create: the started line when the file is there.
    const WriteTicket created = create_recording_file(n);
    PendingLine line{created, format("F8 recording {} started (marlinox-timeline-{}.txt; F8 again stops it)", n, n),
                     String("F8 recording: could not create the file")};
    if (created.written == std::optional<bool>(false)) return line;

    const std::uint64_t block = find_player_component(game_base, EQUIPPED_WEAPONS_COMPONENT).value_or(0);
    Timeline timeline;
    timeline.file_ticket = created.id;
    timeline.header = format("{}\nrecording {}: ms state layer | keys | actions | mouse\n", state_line, n);
    timeline.arm_watch = diagnostics_g.write_watch_on != 0 && block != 0 ? 1 : 0;
    timeline.opening = 1;
    if (block != 0) {
        timeline.snapshot.resize(EQUIPPED_WEAPONS_BYTES);
        if (!read_game_memory(block, timeline.snapshot.data(), EQUIPPED_WEAPONS_BYTES)) timeline.snapshot.clear();
    }
    timeline.start_ms = now_ms();
    timeline.equipped_address = block;
    timeline.number = n;
    diagnostics_g.timeline = std::move(timeline);
    if (created.written.has_value()) open_recording(*diagnostics_g.timeline);
    return line;
}

bool settle_recording(DiagnosticsGroup& diagnostics_g) {
    if (!diagnostics_g.timeline) return false;
    Timeline& timeline = *diagnostics_g.timeline;
    if (timeline.opening == 0) return true;
    const std::optional<bool> created = file_created(timeline.file_ticket);
    if (!created) return true;
    if (*created) {
        open_recording(timeline);
        return true;
    }
    // No file: as a start that could not create it (its line said so).
    String none;
    (void)hand_write(recording_file(timeline, false, true), none);
    diagnostics_g.timeline.reset();
    return false;
}

PendingLine stop_timeline(DiagnosticsGroup& diagnostics_g, std::uint64_t game_base) {
    if (!diagnostics_g.timeline) return {};
    // A stop before the writer said whether it created the file: the file
    // gets what a recording that short gets, the header with the watch's
    // line (armed now, when asked) and the held text, written after the
    // create all the same. A create that failed ended the recording at the
    // settle, and the press that comes then starts one (run_dev_tools).
    if (diagnostics_g.timeline->opening != 0) {
        if (!settle_recording(diagnostics_g)) return {};
        if (diagnostics_g.timeline->opening != 0) open_recording(*diagnostics_g.timeline);
    }
    Timeline timeline = std::move(*diagnostics_g.timeline);
    diagnostics_g.timeline.reset();

    String summary;
    if (timeline.watch_armed != 0 || diagnostics_g.write_watch_on != 0) append_watch_summary(summary, game_base);
    const std::uint64_t now = now_ms();
    const std::uint64_t elapsed = now > timeline.start_ms ? now - timeline.start_ms : 0;
    format_append(summary, "recording stopped after {} ms, {} lines\n", elapsed, timeline.line_count);

    // The summary, the flush and the close go to the file writer, in order
    // after the frames' text; the line tells what became of the file once
    // the writer knows. As F11's dump: a file that lost lines is not
    // reported as the recording.
    PendingLine line;
    line.ticket = hand_write(recording_file(timeline, true, true), summary);
    if (timeline.write_failed != 0) line.ticket = {0, false};
    line.written = format("F8 recording {} stopped (marlinox-timeline-{}.txt)", timeline.number, timeline.number);
    line.failed = format("F8 recording {} stopped (marlinox-timeline-{}.txt FAILED)", timeline.number, timeline.number);
    return line;
}

}  // namespace mx::controls
