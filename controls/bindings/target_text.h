#pragma once
// The text of one binding target as the run log's lines show it, and of
// the pad and key records of the step's outputs, which read the same.

#include <cstdint>
#include <optional>
#include <span>

#include "base/string.h"
#include "controls/bindings/frame_outputs.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::controls {

// "pad:" and the first PAD_INPUTS row with the same kind (and bit, or
// direction), or "pad:?" when no row matches.
void append_pad_text(String& out, const PadInput& input);
// "key:" and the key's name.
void append_key_text(String& out, config::KeyCode key);

// JUMP, MOVE_UD*-1, JUMP*level, pad:LS_UP, key:F21, layer:x, level:+0.05,
// weapon:2, weapon:next, behind the first of the tap:, short:, hold: and
// toggle: prefixes that applies. The window is not shown.
void append_binding_target(String& out, const config::BindingTarget& target);
String format_binding_target(const config::BindingTarget& target);

// One record of the step's outputs as the diagnostics list them.
enum class OutputRecordKind : std::uint64_t { Pad = 2, Key = 3 };
struct OutputRecord {
    std::uint64_t kind = 0;  // OutputRecordKind; other kinds are not targets
    std::uint32_t value = 0;  // the pad input kind, or the key in the low 16 bits
    float first = 0.0f;       // a pad button's bit, or a stick direction's x
    float second = 0.0f;      // a stick direction's y
};

struct OutputRecordCursor {
    std::span<const OutputRecord> records;
    std::size_t at = 0;
};

// The text of the next pad or key record, skipping the others; none at the end.
std::optional<String> describe_target(OutputRecordCursor& cursor);

}  // namespace mx::controls
