#pragma once
// The host launcher's keyboard-mode check. QUARN's launcher names its own
// keyboard mode (QOVE_MNK) and its bindings.ini (QOVE_MNK_BINDINGS) in the
// environment; following the `quarn` option the controls switch that mode
// off in the file with an undo marker, put the old line back, or only
// report. The installer edits the same file in the same form, so either side
// undoes the other's edit.
//
// Decisions are made on the text as UTF-8 (an ill-formed byte is never white
// space, never "#" or "=" and never part of a word), but the file is written
// as bytes: every line the edit is not about, and the old line kept after the
// marker, go back byte for byte.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/string.h"
#include "base/vec.h"
#include "controls/engine/controls_state.h"

namespace mx::controls {

inline constexpr std::string_view UNDO_MARKER = "# marlinox; before: ";
inline constexpr std::uint64_t QUARN_FILE_LIMIT = 0x100000;

enum class OnOff : std::uint8_t { On, Off, Invalid };

// "1", "on", "yes", "true" / "0", "no", "off", "false", trimmed, any ASCII case.
OnOff parse_on_off(std::string_view text);

// The lines of a text: cut at every LF, a CR before it going with it; no
// empty last line after a final LF; none in an empty text.
Vec<std::string_view> split_quarn_lines(std::string_view text);

struct EnabledLine {
    std::size_t index;
    std::string_view value;  // trimmed
};
// The last line whose key (before the first "#", before the first "=",
// trimmed) is `Enabled` in any ASCII case.
std::optional<EnabledLine> find_last_enabled_value(std::span<const std::string_view> lines);

// True when the launcher's keyboard mode is on: no Enabled line, or one
// whose value is not an off word. Leading byte-order marks are skipped.
bool read_host_keyboard_mode(std::string_view text);

// The file with its last Enabled line switched off and marked (or a marked
// first line when it has none).
String switch_host_mode_off(std::string_view text);

// The file with every marked line put back as it was before the edit (a
// line that was "not set" removed).
String undo_host_mode_switch(std::string_view text);

enum class QuarnOutcome : std::uint8_t { None, ModeOff, SwitchedOff, Warning };

struct QuarnCheck {
    QuarnOutcome outcome = QuarnOutcome::None;
    String message;  // empty: nothing to say
};

// The whole check against the environment and the file it names.
QuarnCheck check_quarn_mode(bool quarn);

// The check as the controls start runs it: its message into the run log.
// The outcome switched off is for the restart notice.
QuarnOutcome check_quarn_mode(ControlsState& state);

}  // namespace mx::controls
