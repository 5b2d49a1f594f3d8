/*
 * Turns the step's final action values into a per-action history, input events for the game's own
 * entry, and direct writes into its action records. run_action_values sets the order: values are
 * clamped before the history records them, the override list is built before both senders read it,
 * and stamps are learned before the direct writes use the offset. What must outlive a step sits in
 * OutputGroup: histories, write states, known stamps and the keys of lines already logged. When an
 * action's object or value block cannot be read, that action is skipped for the step.
 */
#include "controls/bindings/action_values.h"

#include <bit>

#include "base/format.h"
#include "controls/bindings/publishing.h"
#include "controls/exchange/action_override_tables.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/step/capped_list.h"
#include "controls/step/run_log.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"

namespace mx::controls {
namespace {

using config::ActionIndex;

// An action that went back to 0 is forgotten this many game-time units later.
constexpr std::uint32_t HISTORY_LINGER = 3000;
// logged_once keys: the NATIVE line of the list once, the sent line of an
// action once (its index with bit 31), the not-sent line (its plain index).
constexpr std::uint64_t NATIVE_LIST_LOGGED = 1ull << 40;
constexpr std::uint64_t NATIVE_SENT_LOGGED = 1ull << 31;

// Before any real change showed the game's offset.
constexpr std::uint32_t DEFAULT_STAMP_OFFSET = 0x24;

constexpr std::uint64_t DEVICE_CHAIN_OFFSET = 0x10;  // in the action object
// The 32-bit flag is followed directly by the block pointer at 0xD8, so value_block_of fetches
// both in one 12-byte read.
constexpr std::uint64_t VALUE_BLOCK_FLAG_OFFSET = 0xD4;
constexpr std::uint64_t STAMP_OFFSET = 0x114;
constexpr std::uint64_t FLAGS_OFFSET = 0x158;
constexpr std::uint8_t PRESSED_BITS = 0x15;
// A ring size of 0 or above this is not believed, and the ring is then left alone.
constexpr std::uint32_t RING_LIMIT = 1024;

// The value's bits go in the upper half and the time in the lower: 1.0 at time 5 becomes
// 0x3F80000000000005.
std::uint64_t pack_pair(float value, std::uint32_t time) {
    return static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(value)) << 32 | time;
}
std::uint32_t pair_value_bits(std::uint64_t pair) { return static_cast<std::uint32_t>(pair >> 32); }
std::uint32_t pair_time(std::uint64_t pair) { return static_cast<std::uint32_t>(pair); }

// Appends only on a change, so the last pair's time says since when its value has held: 0.5 at
// 100, 0.5 at 116 and 0 at 132 leave the pairs 0.5 at 100 and 0 at 132. An empty list already
// means 0, so a leading 0 is not stored. A full list loses its oldest pair.
void record_value(HistoryPairs& list, float v, std::uint32_t time) {
    if (!list.empty() && pair_value_bits(list[list.size() - 1]) == std::bit_cast<std::uint32_t>(v)) return;
    if (list.empty() && v == 0.0f) return;
    if (list.full()) list.erase(0);
    list.push_back(pack_pair(v, time));
}

// The result points into lists.override_entries, so it holds only while that list is unchanged.
const OverrideEntry* entry_of(const StepLists& lists, ActionIndex action) {
    for (const OverrideEntry& e : lists.override_entries)
        if (e.action == action) return &e;
    return nullptr;
}

// The game's value block of an action object, as far as the writes use it.
struct ValueBlock {
    std::uint32_t source;
    float value;
    std::uint32_t previous_source;
    float previous;
    std::uint8_t unused[8];
    std::uint32_t ring_size;
    std::uint32_t ring_fill;
    std::uint64_t ring;
    std::uint32_t ring_index;
};
// The struct is copied straight from game memory, and write_direct_actions writes single fields
// back by literal offset (0x1C for ring_fill, 0x28 for ring_index), so the layout must not shift.
static_assert(__builtin_offsetof(ValueBlock, ring_size) == 0x18 && __builtin_offsetof(ValueBlock, ring) == 0x20 &&
              __builtin_offsetof(ValueBlock, ring_index) == 0x28);
// The 64-bit ring member pads sizeof(ValueBlock) to 0x30; only the bytes up to the end of
// ring_index are read.
constexpr std::size_t VALUE_BLOCK_BYTES = 0x2C;

// Must stay 12 bytes, the stride used to address the ring's entries.
struct RingEntry {
    std::uint32_t source;
    float value;
    std::uint32_t time;
};

// The object's value block pointer, when the object says it has one and the
// pointer is plausible.
std::optional<std::uint64_t> value_block_of(std::uint64_t object) {
    if (!plausible_game_pointer(object, 4)) return std::nullopt;
    // The pointer is split into halves because a 64-bit member would be aligned to offset 8, while
    // the game keeps it 4 bytes after the flag.
    struct {
        std::uint32_t has_block;
        std::uint32_t block_low;
        std::uint32_t block_high;
    } words;
    if (!read_game_memory(object + VALUE_BLOCK_FLAG_OFFSET, &words, sizeof words)) return std::nullopt;
    std::uint64_t block = static_cast<std::uint64_t>(words.block_high) << 32 | words.block_low;
    if (words.has_block == 0 || !plausible_game_pointer(block, 4)) return std::nullopt;
    return block;
}

// The source id of the device behind an action object, 0xF000FF where a
// link of its chain fails; none when the object itself cannot be read (it
// is then never handed to the game).
// A link of the action object's device chain is followed from 0x10001 up,
// at any alignment and with no upper bound.
bool device_link(std::uint64_t p) { return plausible_game_pointer(p, 1, 0x10001, NO_ADDRESS_END); }

// Only a failed first read gives none. Further down the chain value_or(0) turns a failed read into
// 0, which device_link refuses because it lies below 0x10001, so the fallback id is returned.
std::optional<std::uint32_t> device_source(std::uint64_t object) {
    std::optional<std::uint64_t> chain = read_game<std::uint64_t>(object + DEVICE_CHAIN_OFFSET);
    if (!chain.has_value()) return std::nullopt;
    std::uint64_t p1 = *chain;
    if (!device_link(p1)) return RUNTIME_SOURCE_ID;
    std::uint64_t p2 = read_game<std::uint64_t>(p1 + 0x10).value_or(0);
    if (!device_link(p2)) return RUNTIME_SOURCE_ID;
    std::uint64_t p3 = read_game<std::uint64_t>(p2 + 8).value_or(0);
    if (!device_link(p3)) return RUNTIME_SOURCE_ID;
    std::optional<std::uint32_t> id = read_game<std::uint32_t>(p3);
    // A device id of 3 becomes source 0x301.
    return id.has_value() ? *id * 256 + 1 : RUNTIME_SOURCE_ID;
}

using InputEntryFn = void(__attribute__((ms_abi)) *)(std::uint64_t event, std::uint32_t one, std::uint32_t value_bits,
                                                    std::uint64_t key);

// The game's input event as its entry takes it: 96 bytes, zero but for these.
struct InputEvent {
    std::uint8_t bytes[96];
};

}  // namespace

// The predicate changes each value in place before testing it: 1.7 stays as 1, while 0 is erased.
// Later code can therefore take a missing action as 0.
void finish_action_values(ActionValues& values) {
    values.erase_if([](float& v) {
        v = v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v;
        return v == 0.0f;
    });
}

void update_action_history(OutputGroup& outputs, const ActionValues& values,
                           std::uint32_t game_time) {
    auto& history = outputs.action_history;
    // The index operator starts a list for a new action. Values that passed finish_action_values
    // are never 0, so such a list gets its first pair at once.
    for (const auto& [action, v] : values) record_value(history[action], v, game_time);
    // Actions without a value now: a 0 joins their list (never a new list).
    for (const auto& [action, v] : outputs.previous_values)
        if (!values.contains(action))
            if (HistoryPairs* list = history.find(action)) record_value(*list, 0.0f, game_time);
    // Catches lists whose action is in neither this step's nor the previous step's values. Where
    // the last pair is already 0, record_value does nothing.
    for (auto& [action, list] : history)
        if (!values.contains(action) && !outputs.previous_values.contains(action)) record_value(list, 0.0f, game_time);
    // Walks from the end so that an erase touches only places already visited; this relies on
    // earlier entries staying where they are.
    for (auto* e = history.end(); e != history.begin();) {
        --e;
        const HistoryPairs& list = e->value;
        // A 0 recorded at 1000 is forgotten once game_time reaches 4000. The subtraction is
        // unsigned, so it survives a wrap of the clock, but a clock that jumped back gives a huge
        // difference and drops the list at once.
        bool gone = list.empty() || (pair_value_bits(list[list.size() - 1]) == 0 &&
                                     game_time - pair_time(list[list.size() - 1]) >= HISTORY_LINGER);
        if (gone) history.erase(e->key);
    }
}

String action_display_name(const OutputGroup& outputs, ActionIndex action) {
    if (const String* name = outputs.action_names.find(action)) return *name;
    return format("#{:03x}", action);
}

namespace {

// "NATIVE on for [names] -> ids [results]": the names as written and what
// each resolves to, as many as fit into LISTED_TEXT_LIMIT bytes together.
void write_native_list_line(const ConfigGroup& config, RunLog& log) {
    const Vec<config::Name>& names = config.config.native_actions;
    String listed, ids, id;
    CappedList list(listed, ", ");
    for (const config::Name& name : names) {
        id.clear();
        format_append(id, "{:?}", config::find_action(config.action_table, name.view()));
        // The id's bytes, with the ", " before it, are charged together with the name. A refused
        // name ends the loop before its id is appended, so both lists stay the same length.
        const std::size_t id_bytes = id.size() + (list.listed() != 0 ? 2 : 0);
        if (!list.add([&](String& out) { format_append(out, "{:?}", name); }, id_bytes)) break;
        // The name just added is already counted, so only a count above 1 means an id stands
        // before this one.
        if (list.listed() > 1) ids.append(", ");
        ids.append(id.view());
    }
    String line = format("NATIVE on for [{}] -> ids [{}]", listed.view(), ids.view());
    list.finish(line, names.size(), "name");
    log_run_line(log, line.view());
}

}  // namespace

void send_native_actions(const ConfigGroup& config, const ActionLookup& lookup, const StepLists& lists,
                         OutputGroup& outputs, RunLog& log) {
    if (config.config.native_actions.empty()) return;
    if (outputs.logged_once.insert(NATIVE_LIST_LOGGED)) write_native_list_line(config, log);

    for (const OverrideEntry& entry : lists.override_entries) {
        // A 0 is never sent here. The range check comes before the action is used for any lookup.
        if (entry.value == 0.0f || entry.action >= config::ACTION_COUNT) continue;
        if (!config.native_listed.contains(entry.action)) continue;
        std::optional<ActionMapping> mapping = lookup.mapping(entry.action);
        if (!mapping.has_value()) continue;
        // The object's address is worked out twice, back from the entry's key and forward from the
        // mapped index. Both must agree, or the event would name a different action than the one
        // meant.
        std::uint64_t object = entry.key - ACTION_KEY_OFFSET;
        std::uint64_t expected = lookup.list_object + mapping->id * ACTION_OBJECT_STRIDE;
        if (lookup.list_object == 0 || expected != object) {
            if (outputs.logged_once.insert(entry.action))
                log_run_line(log, "NATIVE {}: index {:#x} does not point at the action ({:#x} vs {:#x}); not sent",
                             action_display_name(outputs, entry.action), mapping->id, expected, object);
            continue;
        }
        std::optional<std::uint32_t> source = device_source(object);
        if (!source.has_value()) continue;
        // The event carries only the address of this pair, so both must stay alive on the stack
        // until the entry returns.
        struct {
            std::uint32_t source;
            float value;
        } pair{*source, entry.value};
        InputEvent event{};
        __builtin_memcpy(event.bytes + 24, &mapping->id, 2);
        event.bytes[26] = mapping->flag;
        // One pair follows: the count goes at 44 and the pair's address at the 8-byte aligned 48.
        std::uint32_t count = 1;
        __builtin_memcpy(event.bytes + 44, &count, 4);
        std::uint64_t pair_address = reinterpret_cast<std::uintptr_t>(&pair);
        __builtin_memcpy(event.bytes + 48, &pair_address, 8);
        // The function type carries ms_abi because the game expects the Microsoft calling
        // convention. The value travels as an integer holding the float's bits, which puts it in a
        // general register.
        game_function<InputEntryFn>(lookup.game_base, INPUT_ENTRY_RVA)(
            reinterpret_cast<std::uintptr_t>(&event), 1, std::bit_cast<std::uint32_t>(entry.value), entry.key);
        if (outputs.logged_once.insert(entry.action | NATIVE_SENT_LOGGED))
            log_run_line(log, "NATIVE {}: sent through the game's input entry (index {:#x}, scheme {}, source {:#x})",
                         action_display_name(outputs, entry.action), mapping->id, mapping->flag, pair.source);
    }
}

void on_write_state_removed(const OutputGroup& outputs, config::ActionIndex action, const WriteState& removed,
                            RunLog& log) {
    // A relaxed load is enough, as the source is only printed; an action out of range shows 0.
    const std::uint32_t source =
        action < config::ACTION_COUNT ? ACTION_READ_WATCH.last_game_source[action].load(std::memory_order_relaxed) : 0;
    log_run_line(log, "WRITE {}: the game kept the written value on {} ticks, overwrote it on {} (source {:08x})",
                 action_display_name(outputs, action), removed.kept, removed.changed, source);
}

// Compares each listed action's stamp with the one kept from the step before, and derives the
// offset when the game itself moved it. It has to read the stamps before write_direct_actions
// replaces them in the same step.
void learn_write_stamps(const ConfigGroup& config, const ActionLookup& lookup, std::uint32_t game_frame,
                        const StepLists& lists, OutputGroup& outputs, RunLog& log) {
    for (const ActionIndex action : config.write_listed.actions()) {
        const OverrideEntry* entry = entry_of(lists, action);
        // While the entry is or was non-zero, write_direct_actions may have stamped the record, so
        // the stamp says nothing about the game.
        if (entry != nullptr && (entry->value != 0.0f || entry->previous != 0.0f)) continue;
        std::optional<std::uint64_t> object = lookup.object(action);
        if (!object.has_value()) continue;
        std::optional<std::uint64_t> block = value_block_of(*object);
        if (!block.has_value()) continue;
        std::optional<std::uint32_t> stamp = read_game<std::uint32_t>(*object + STAMP_OFFSET);
        std::optional<std::uint32_t> source = read_game<std::uint32_t>(*block);
        if (!stamp.has_value() || !source.has_value()) continue;
        std::uint32_t* known = outputs.write_stamps.find(action);
        // The first sight only sets a baseline; there is no earlier stamp to compare with.
        if (known == nullptr) {
            outputs.write_stamps[action] = *stamp;
            continue;
        }
        std::uint32_t before = *known;
        *known = *stamp;
        // The release write leaves RUNTIME_SOURCE_ID in the block, so a stamp under that source is
        // not taken for the game's change. The baseline has moved on by then all the same.
        if (*source == RUNTIME_SOURCE_ID || *stamp == before) continue;
        // The game changed the action itself: its stamp byte shows how far
        // ahead of the frame counter it stamps.
        std::uint32_t offset = ((*stamp & 0xFF) - game_frame) & 0xFF;
        // A stamp ending in 0x10 at frame 0x1EC gives 0x24, as the difference wraps within one
        // byte. An unchanged offset is neither stored nor logged again.
        if (outputs.stamp_offset.learned && outputs.stamp_offset.offset == offset) continue;
        outputs.stamp_offset = {true, offset};
        log_run_line(log, "STAMP {}: real change, stamp {:#x}, frame {:#x}, offset {:#x}",
                     action_display_name(outputs, action), *stamp, game_frame, offset);
    }
}

// A non-zero value is written again on every step. For the values 1, 1, 0, 0 the first step
// creates the write state, the second counts whether the 1 was kept, the third writes the release,
// and the fourth removes the state and logs its counts.
void write_direct_actions(const ConfigGroup& config, const ActionLookup& lookup, std::uint32_t game_frame,
                          std::uint32_t game_time, std::span<const std::atomic<std::uint32_t>> last_game_source,
                          const StepLists& lists, OutputGroup& outputs, RunLog& log) {
    for (const ActionIndex action : config.write_listed.actions()) {
        const OverrideEntry* entry = entry_of(lists, action);
        float v = entry != nullptr ? entry->value : 0.0f;
        WriteState* known = outputs.write_states.find(action);
        // At 0 the runtime writes once (the release) and then leaves the
        // record to the game: a value the game set itself is never undone.
        if (v == 0.0f && known == nullptr) continue;
        if (v == 0.0f && known->last_written == 0.0f) {
            // Copied first, because known points into the map and is no longer valid after the
            // erase.
            WriteState removed = *known;
            outputs.write_states.erase(action);
            on_write_state_removed(outputs, action, removed, log);
            continue;
        }
        // Leaving early here or at the reads below keeps last_written as it was, so a release that
        // could not be written is tried again on the next step.
        std::optional<std::uint64_t> object = lookup.object(action);
        if (!object.has_value()) continue;
        std::optional<std::uint64_t> block_address = value_block_of(*object);
        if (!block_address.has_value()) continue;
        ValueBlock block;
        std::uint32_t stamp;
        std::uint8_t flags;
        if (!read_game_memory(*block_address, &block, VALUE_BLOCK_BYTES) ||
            !read_game_memory(*object + STAMP_OFFSET, &stamp, sizeof stamp) ||
            !read_game_memory(*object + FLAGS_OFFSET, &flags, sizeof flags))
            continue;

        // Created only after all three reads succeeded, so no state exists for a record that was
        // never written.
        WriteState& ws = outputs.write_states[action];
        // The block still holds what the game left since the last write, so this has to be counted
        // before the new head goes in.
        if (ws.last_written != 0.0f) (block.value == ws.last_written ? ws.kept : ws.changed) += 1;
        // The game's own last seen source is preferred; the runtime's id stands in when none was
        // recorded or the span is empty.
        std::uint32_t src = RUNTIME_SOURCE_ID;
        if (action < last_game_source.size())
            if (std::uint32_t seen = last_game_source[action].load(std::memory_order_relaxed); seen != 0) src = seen;
        float old = block.value;
        std::uint32_t source = v != 0.0f ? src : RUNTIME_SOURCE_ID;
        // Value and source go out in one 16-byte write, with the pair found in the block moved to
        // the previous fields.
        const struct {
            std::uint32_t source;
            float value;
            std::uint32_t previous_source;
            float previous;
        } head{source, v, block.source, block.value};
        write_game(*block_address, head);

        // The ring records changes only, so a held value adds no entries. The lower bound on
        // ring_size also keeps the modulo below from dividing by 0.
        if (v != old && block.ring_size >= 1 && block.ring_size <= RING_LIMIT &&
            plausible_game_pointer(block.ring, 4)) {
            // With a size of 8, index 7 is followed by 0.
            std::uint32_t index = (block.ring_index + 1) % block.ring_size;
            // A ring pointer that looks right may still lie in memory the
            // game released: its entry is read before it is written.
            RingEntry entry;
            if (read_game_memory(block.ring + 12ull * index, &entry, sizeof entry)) {
                write_game(block.ring + 12ull * index, RingEntry{source, v, game_time});
                write_game(*block_address + 0x28, index);
                // The fill count grows up to the ring's size and stays there: 7 of 8 becomes 8,
                // and 8 remains 8.
                std::uint32_t fill = block.ring_fill < block.ring_size ? block.ring_fill + 1 : block.ring_size;
                write_game(*block_address + 0x1C, fill);
            }
        }

        std::uint32_t offset = outputs.stamp_offset.learned ? outputs.stamp_offset.offset : DEFAULT_STAMP_OFFSET;
        // Replaces the lowest byte with frame plus offset, sets the top byte to 1 and keeps the
        // middle 16 bits: 0x00ABCD10 at frame 0x1F0 with offset 0x24 becomes 0x01ABCD14.
        stamp = (stamp & 0x00FFFF00u) | ((game_frame + offset) & 0xFF) | 1u << 24;
        write_game(*object + STAMP_OFFSET, stamp);
        // The value found in the record decides between a new press and a hold: flags 0x14 with an
        // old value of 0 become 0x05, and 0x45 with a non-zero one becomes 0x41. If the game reset
        // the value in between, the write counts as a new press.
        if (v != 0.0f)
            flags = static_cast<std::uint8_t>((flags & ~PRESSED_BITS) | (old == 0.0f ? 0x05 : 0x01));
        else
            flags = static_cast<std::uint8_t>(flags & ~0x05);
        write_game(*object + FLAGS_OFFSET, flags);
        ws.last_written = v;
    }
}

void run_action_values(const Step& step, const ConfigGroup& config, OutputGroup& outputs, StepLists& lists,
                       RunLog& log) {
    finish_action_values(lists.outputs.action_values);
    update_action_history(outputs, lists.outputs.action_values, read_game_time(step.game_base));
    const ActionLookup lookup = ActionLookup::read(step.game_base);
    build_override_list(outputs, lookup, lists);
    send_native_actions(config, lookup, lists, outputs, log);
    if (!config.write_listed.empty()) {
        // Learning and writing share this one frame number, so the offset is measured and applied
        // against the same counter.
        const std::uint32_t game_frame = read_game_frame(step.game_base);
        learn_write_stamps(config, lookup, game_frame, lists, outputs, log);
        write_direct_actions(config, lookup, game_frame, read_game_time(step.game_base),
                             ACTION_READ_WATCH.last_game_source, lists, outputs, log);
    }
}

}  // namespace mx::controls
