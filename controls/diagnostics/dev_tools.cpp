/*
 * Turns the two keys' levels into presses and acts on them. read_dev_keys takes the levels from
 * the step's key copy, run_dev_keys drops the steps where neither changed and otherwise builds the
 * state line, and run_dev_tools compares each level with the one stored in DiagnosticsGroup. A
 * press yields a PendingLine, which run_dev_keys hands to the run log. The stored levels are
 * updated at the end of run_dev_tools, so both functions must be given the same group.
 */
#include "controls/diagnostics/dev_tools.h"

#include <atomic>

#include "base/format.h"
#include "controls/config/keys.h"
#include "controls/diagnostics/dev_file.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/press_diagnostics.h"
#include "controls/diagnostics/state_dump.h"
#include "controls/diagnostics/timeline_recording.h"
#include "controls/exchange/menu_pointer_exchange.h"

namespace mx::controls {

namespace {

PendingLine press_f11(const WeaponsGroup& weapons_g, DiagnosticsGroup& diagnostics_g, std::uint64_t game_base,
                      std::string_view state_line, std::span<const config::ActionHash> action_hashes) {
    const std::uint32_t n = ++diagnostics_g.dump_count;
    const Vec<String> dump = build_dump(weapons_g, game_base, state_line, action_hashes);
    const WriteTicket written = hand_dev_file(format("marlinox-dump-{}.txt", n).view(), dump);
    // The focus trees are asked for whatever became of the dump.
    MENU_POINTER.tree_requests.fetch_add(1, std::memory_order_relaxed);
    // Whoever finds the flag clear starts the one scan thread.
    const String scan = NAME_SCAN_RUNNING.exchange(1, std::memory_order_acq_rel) != 0
                            ? String("already running")
                            : start_name_scan(game_base, action_hashes);
    // Both wordings are made at the press, because what became of the file is known only later
    // through the ticket. The scan's part is the same in both.
    auto line = [&](std::string_view outcome) {
        return format("F11 dump {}: marlinox-dump-{0}.txt ({}); menu trees asked; name scan {}", n, outcome,
                      scan.view());
    };
    return {written, line("written"), line("FAILED")};
}

}  // namespace

DevToolLines run_dev_tools(const WeaponsGroup& weapons_g, DiagnosticsGroup& diagnostics_g, std::uint64_t game_base,
                           bool f11_down, bool f8_down, std::string_view state_line,
                           std::span<const config::ActionHash> action_hashes) {
    DevToolLines lines;
    // Only the change from up to down acts: a held key has 1 stored, and a release just falls
    // through to the update below.
    if (f11_down && diagnostics_g.f11_was_down == 0)
        lines.push_back(press_f11(weapons_g, diagnostics_g, game_base, state_line, action_hashes));
    if (f8_down && diagnostics_g.f8_was_down == 0)
        // A recording whose create failed unseen is none: this press starts one.
        lines.push_back(settle_recording(diagnostics_g) ? stop_timeline(diagnostics_g, game_base)
                                                        : start_timeline(diagnostics_g, game_base, state_line));
    diagnostics_g.f11_was_down = f11_down ? 1 : 0;
    diagnostics_g.f8_was_down = f8_down ? 1 : 0;
    return lines;
}

DevKeys read_dev_keys(const PointerStep& pointer, const Sampled& sampled) {
    const std::uint8_t* key_state = sampled.key_state.get().keys;
    // The top bit of a key's byte is set while it is down. Without focus both keys count as up, so
    // a key still held when the focus returns is taken as a new press.
    const bool f11_down = pointer.focus && (key_state[F11_KEY] & 0x80) != 0;
    const bool f8_down = pointer.focus && (key_state[F8_KEY] & 0x80) != 0;
    return {.f11_down = f11_down, .f8_down = f8_down};
}

void run_dev_keys(const Step& step, const ConfigGroup& config, const MouseRoutingGroup& routing_g,
                  const WeaponsGroup& weapons_g, const GameView& game, const ChainStep& chain,
                  const DevKeys& dev_keys, DiagnosticsGroup& diagnostics_g, const DownKeys& keys, RunLog& log) {
    const bool f11_down = dev_keys.f11_down;
    const bool f8_down = dev_keys.f8_down;
    // A release passes this test too, since its 0 must be stored or the next press would look like
    // a held key.
    if (f11_down == (diagnostics_g.f11_was_down != 0) && f8_down == (diagnostics_g.f8_was_down != 0)) return;

    // With no key down the names stay empty and the line reads "keys , menu pointer".
    String names;
    for (config::KeyCode key : keys) {
        if (!names.empty()) names.push_back('+');
        names.append(config::format_key_name(key).view());
    }
    const String state_line =
        format("marlinox 0.5.2: state {}{}, keys {}, menu pointer {:.3},{:.3}", game.state_name,
               state_suffix(chain), names.view(), routing_g.menu_pointer_x, routing_g.menu_pointer_y);
    for (const PendingLine& line :
         run_dev_tools(weapons_g, diagnostics_g, step.game_base, f11_down, f8_down, state_line, config.action_table))
        log_pending_line(log, line);
}

}  // namespace mx::controls
