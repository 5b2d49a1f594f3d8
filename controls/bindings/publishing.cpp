/*
 * Hands the step's action values and pad outputs to the tables that the game-side redirects read.
 * The override list must be built first, while previous_values still holds the last step's values;
 * publish_overrides then writes the tables and replaces previous_values for the next step. Entries
 * borrow their history from action_history, so that map must stay unchanged in between.
 */
#include "controls/bindings/publishing.h"

#include <bit>

namespace mx::controls {
namespace {

using config::ActionIndex;

// A value or previous value that is not found stays 0, and a missing history stays empty.
void add_entry(const OutputGroup& outputs, const ActionLookup& lookup, ActionIndex action, StepLists& lists) {
    std::optional<std::uint64_t> object = lookup.object(action);
    if (!object.has_value()) return;
    OverrideEntry entry;
    entry.key = *object + ACTION_KEY_OFFSET;
    entry.action = action;
    if (const float* v = lists.outputs.action_values.find(action)) entry.value = *v;
    if (const float* v = outputs.previous_values.find(action)) entry.previous = *v;
    if (const HistoryPairs* h = outputs.action_history.find(action)) entry.history = h->span();
    lists.override_entries.push_back(entry);
}

struct KeyButton {
    std::uint8_t key;
    std::uint32_t button;
};
constexpr KeyButton MASK_KEYS[] = {
    {0x59, PAD_BUTTON_Y},    {0x08, PAD_BUTTON_B},     {0x0D, PAD_BUTTON_A},    {0x26, PAD_BUTTON_UP},
    {0x27, PAD_BUTTON_RIGHT}, {0x28, PAD_BUTTON_DOWN}, {0x25, PAD_BUTTON_LEFT},
};

}  // namespace

// An action that had 0.7 last step and has no value now gets an entry with value 0 and previous
// 0.7, so its release is published as well. The contains checks keep an action found in several
// maps to one entry.
void build_override_list(const OutputGroup& outputs, const ActionLookup& lookup, StepLists& lists) {
    lists.override_entries.clear();
    const auto& values = lists.outputs.action_values;
    for (const auto& e : values) add_entry(outputs, lookup, e.key, lists);
    for (const auto& e : outputs.previous_values)
        if (!values.contains(e.key)) add_entry(outputs, lookup, e.key, lists);
    for (const auto& e : outputs.action_history)
        if (!values.contains(e.key) && !outputs.previous_values.contains(e.key)) add_entry(outputs, lookup, e.key, lists);
}

void publish_override_entries(ActionOverrideTables& tables, std::span<const OverrideEntry> entries) {
    // Entries past the capacity are dropped from the end, so the actions with a value in this
    // step, which the list puts first, are the last to go.
    std::uint32_t n = entries.size() < OVERRIDE_CAPACITY ? static_cast<std::uint32_t>(entries.size())
                                                         : OVERRIDE_CAPACITY;
    publish_override_buffer(tables, n, [&](ActionOverride& record, std::uint32_t i) {
        const OverrideEntry& e = entries[i];
        std::size_t h = e.history.size();
        std::size_t kept = h < 8 ? h : 8;
        // The newest pairs sit at the end: of 10 pairs, 8 are kept and j = 0 copies pair 2, which
        // leaves them oldest first.
        for (std::size_t j = 0; j < kept; ++j)
            record.history[j].store(e.history[h - kept + j], std::memory_order_relaxed);
        // Relaxed stores set no order among themselves, so when readers see the finished record
        // rests on publish_override_buffer.
        record.key.store(e.key, std::memory_order_relaxed);
        record.action.store(e.action, std::memory_order_relaxed);
        // The floats travel as their bit patterns, so a reader must cast the bits back rather than
        // convert the number.
        record.value.store(std::bit_cast<std::uint32_t>(e.value), std::memory_order_relaxed);
        record.previous.store(std::bit_cast<std::uint32_t>(e.previous), std::memory_order_relaxed);
        record.history_len.store(static_cast<std::uint32_t>(kept), std::memory_order_relaxed);
    });
}

void publish_pad_words(PadOverrides& pad, const FrameOutputs& outputs, const std::uint8_t (&key_state)[256],
                       config::HostPadMode host_pad, bool controller) {
    constexpr auto relaxed = std::memory_order_relaxed;
    pad.button_bits.store(outputs.pad_buttons, relaxed);
    pad.left_trigger.store(outputs.left_trigger, relaxed);
    pad.right_trigger.store(outputs.right_trigger, relaxed);
    if (outputs.left_stick.set) {
        pad.left_stick_x.store(outputs.left_stick.x, relaxed);
        pad.left_stick_y.store(outputs.left_stick.y, relaxed);
        pad.left_stick_owned.store(1, relaxed);
    } else {
        // The x and y words keep their old values here; only the owned word tells that they no
        // longer count.
        pad.left_stick_owned.store(0, relaxed);
    }
    std::uint32_t mask = 0;
    for (const KeyButton& k : MASK_KEYS)
        if (key_state[k.key] & 0x80) mask |= k.button;
    pad.button_mask.store(mask, relaxed);
    pad.host_keyboard_filter.store(1, relaxed);
    // Auto suppresses the host pad until the device mode is the controller; Ignore does so in both
    // cases.
    bool suppress = host_pad == config::HostPadMode::Ignore || (host_pad == config::HostPadMode::Auto && !controller);
    pad.suppress_host_pad.store(suppress ? 1 : 0, relaxed);
}

void publish_overrides(const ConfigGroup& config, const DriverGroup& driver, const Sampled& sampled,
                       const DeviceStep& device, const StepLists& lists, OutputGroup& outputs) {
    publish_override_entries(ACTION_OVERRIDES, lists.override_entries);
    // Without the pad redirects, PAD_OVERRIDES keeps whatever it held.
    if (driver.hook_flags.pad)
        publish_pad_words(PAD_OVERRIDES, lists.outputs, sampled.key_state.get().keys, config.config.options.host_pad,
                          device.mode == DeviceMode::Controller);
    // Copied entry by entry into the kept storage: a warm step allocates nothing.
    outputs.previous_values.clear();
    for (const auto& e : lists.outputs.action_values) outputs.previous_values[e.key] = e.value;
}

}  // namespace mx::controls
