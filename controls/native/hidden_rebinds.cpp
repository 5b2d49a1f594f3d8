/*
 * Takes the mappings caught in the shared slots and gives those it recognises a new binding that
 * holds a keyboard key. drain_hidden_mappings must run first, as it fills both the mapping list
 * and the two configured keys that rebind_hidden_mappings chooses from. Each mapping is then read,
 * skipped if its pair with the current binding is already known, matched by binding id or source
 * codes, and rebound or left alone with a log line. The zoom factor at the end is separate from
 * this path.
 */
#include "controls/native/hidden_rebinds.h"

#include <span>
#include <string_view>

#include "controls/config/config.h"
#include "controls/native/mapper_writes.h"
#include "controls/step/run_log.h"

namespace mx::controls {
namespace {

using config::KeyCode;

// Binding ids the game gives its own actions' hidden mappings: rebound to
// that action's [native] key when it has one.
struct NamedHiddenBinding {
    std::uint32_t id;
    std::string_view action;
};
constexpr NamedHiddenBinding NAMED_HIDDEN_BINDINGS[] = {
    {0x20075, "PICKUP"},
    {0x20103, "PHONE"},
    {0x2021E, "PHONE"},
    {0x20234, "SELECT_RADAR_MODE"},
    {0x2013A, "MAINTAIN_RADAR_MODE"},
    {0x200A1, "REVEAL_HUD"},
    {0x2001D, "SNIPER_ZOOM_IN_SECONDARY"},
    {0x2005A, "SNIPER_ZOOM_OUT_SECONDARY"},
};

// The keypad's hidden mappings, rebound to the movement keys.
struct KeypadHiddenBinding {
    std::uint32_t id;
    KeyCode key;
};
constexpr KeypadHiddenBinding KEYPAD_HIDDEN_BINDINGS[] = {
    {0x201F6, 0x57},  // W
    {0x2010E, 0x53},  // S
    {0x2014A, 0x41},  // A
    {0x20269, 0x44},  // D
};

constexpr std::uint32_t SCHEME_UP = 0x3000;
constexpr std::uint32_t SCHEME_RIGHT = 0x3001;
constexpr std::uint32_t SCHEME_DOWN = 0x3002;
constexpr std::uint32_t SCHEME_RADIO = 0x3003;
constexpr std::uint32_t SCHEME_WHEEL = 0x3008;
constexpr std::uint32_t SCHEME_FOCUS_A = 0x300A;
constexpr std::uint32_t SCHEME_FOCUS_B = 0x300D;

constexpr KeyCode KEY_UP = 0x26;
constexpr KeyCode KEY_RIGHT = 0x27;
constexpr KeyCode KEY_DOWN = 0x28;
constexpr KeyCode KEY_F15 = 0x7E;

// The most entries a rebound binding may have.
constexpr std::uint32_t MAX_REBOUND_ENTRIES = 4;

// The label only names the matched rule in the log; an empty key means the mapping is left alone.
struct Choice {
    std::string_view label;
    std::optional<KeyCode> key;
};

// An empty list gives false, otherwise a binding without sources would match the first rule that
// asks.
bool all_are(std::span<const std::uint32_t> codes, std::uint32_t code) {
    if (codes.empty()) return false;
    for (std::uint32_t c : codes)
        if (c != code) return false;
    return true;
}

// Order and repeats don't matter, but both codes must occur and no other: 0x300D, 0x300A, 0x300A
// passes, while 0x300A alone fails.
bool is_focus_pair(std::span<const std::uint32_t> codes) {
    bool a = false, b = false;
    for (std::uint32_t c : codes) {
        if (c == SCHEME_FOCUS_A) a = true;
        else if (c == SCHEME_FOCUS_B) b = true;
        else return false;
    }
    return a && b;
}

// Ids are tried before source codes, so a known id wins whatever its sources are. A named id whose
// action has no native binding falls through to the later rules: 0x20075 without a PICKUP entry
// but with sources all 0x3000 still gets the up key. A wheel or focus match ends the search even
// when its key is empty.
Choice choose(const ConfigGroup& config, const HiddenDrain& drain, std::uint32_t id,
              std::span<const std::uint32_t> codes) {
    for (const NamedHiddenBinding& row : NAMED_HIDDEN_BINDINGS)
        if (row.id == id)
            if (const config::NativeBinding* b = config::find_native_binding(config.config.native_bindings, row.action))
                return {"DPADMAP", b->key};
    for (const KeypadHiddenBinding& row : KEYPAD_HIDDEN_BINDINGS)
        if (row.id == id) return {"KEYPADMAP", row.key};
    if (all_are(codes, SCHEME_WHEEL)) return {"WHEELMAP", drain.wheel_key};
    if (is_focus_pair(codes)) return {"FOCUSMAP", drain.focus_key};
    if (all_are(codes, SCHEME_RADIO)) return {"RADIOMAP", KEY_F15};
    if (all_are(codes, SCHEME_UP)) return {"DPADMAP", KEY_UP};
    if (all_are(codes, SCHEME_DOWN)) return {"DPADMAP", KEY_DOWN};
    if (all_are(codes, SCHEME_RIGHT)) return {"DPADMAP", KEY_RIGHT};
    return {"LOOKUP", std::nullopt};
}

// The binding is part of the test, so a mapping seen before is examined again once the game gives
// it another binding. Bindings the runtime made itself count as examined, which keeps it from
// rebinding its own work.
bool examined(const NativeMapperGroup& mapper_g, std::uint64_t mapping, std::uint64_t binding) {
    for (const HiddenPair& pair : mapper_g.hidden_seen)
        if (pair.mapping == mapping && pair.binding == binding) return true;
    for (const HiddenRebind& rebind : mapper_g.hidden_rebound)
        if (rebind.mapping == mapping && rebind.new_binding == binding) return true;
    return mapper_g.binding_swaps.holds(binding);
}

// Gives the mapping a binding of `key` in place of `view`'s; false when it
// was left alone (no block from the allocator, or the game replaced the
// binding meanwhile).
bool rebind(NativeMapperGroup& mapper_g, std::uint64_t game_base, std::uint64_t mapping, std::uint64_t binding,
            const BindingView& view, KeyCode key) {
    FixedVec<GameSourceEntry, MAX_REBOUND_ENTRIES> entries;
    // One new entry per old one, with the old detail kept and only code and tag replaced. The
    // caller has checked that the count fits this list.
    for (const GameSourceEntry& old : view.entries) entries.push_back({key, SOURCE_TAG_KEY, old.detail});
    std::uint64_t fresh = allocate_runtime_binding(game_base, entries.span());
    if (fresh == 0) return false;
    // The record is added before the mapping is switched, and the pop_back below relies on it
    // being the last one. A binding without entries gets an empty record, so that it is still
    // known as the runtime's.
    if (!entries.empty())
        journal_binding_entries(mapper_g.binding_swaps, mapper_g.lists_hold_controller == 1, fresh, binding, entries.span(),
                                view.entries.span(), mapping);
    else
        mapper_g.binding_swaps.push_back(BindingSwap{{}, {}, fresh, mapping});
    // The swap names the binding that was read and succeeds only if the mapping still holds it, so
    // a newer one from the game is not overwritten.
    if (!swap_mapping_binding(mapping, binding, fresh)) {
        // The game put a binding of its own there since it was read: that
        // one is left to the next catch, and the block to no one.
        mapper_g.binding_swaps.pop_back();
        return false;
    }
    bool known = false;
    for (HiddenRebind& rebind : mapper_g.hidden_rebound)
        if (rebind.mapping == mapping) {
            // Only the new binding is updated; the third value stays the binding replaced at the
            // first rebind.
            rebind.new_binding = fresh;
            known = true;
            break;
        }
    if (!known) mapper_g.hidden_rebound.push_back({mapping, fresh, binding});
    request_routing_rebuild(game_base);
    return true;
}

// True when the mapping was rebound.
bool examine(const ConfigGroup& config, const HiddenDrain& drain, std::uint64_t game_base, std::uint64_t mapping,
             NativeMapperGroup& mapper_g, RunLog& log) {
    // A mapping that is gone reads as binding 0 with no sources: logged, left alone.
    const std::optional<MappingView> read = read_mapping(mapping);
    const MappingView m = read.value_or(MappingView{});
    if (examined(mapper_g, mapping, m.binding)) return false;
    // Noted before the outcome is known, so a mapping left alone is not examined and logged at
    // every catch. Once the list is full, further pairs are no longer noted.
    if (!mapper_g.hidden_seen.full()) mapper_g.hidden_seen.push_back({mapping, m.binding});

    const BindingView view = read ? read_binding(m.binding) : BindingView{false, true, 0, 0, {}};
    FixedVec<std::uint32_t, MAX_READ_ENTRIES> codes;
    if (view.complete)
        for (const GameSourceEntry& e : view.entries) codes.push_back(e.code);

    const Choice choice = choose(config, drain, m.id, codes.span());
    bool rebound = false;
    // The binding must have been read whole and have at most four entries, because the new one is
    // built entry for entry from this view. An incomplete view leaves codes empty, so only an id
    // can have chosen a key, and even then nothing is rebound.
    if (read && choice.key && view.count <= MAX_REBOUND_ENTRIES && view.complete)
        rebound = rebind(mapper_g, game_base, mapping, m.binding, view, *choice.key);

    if (rebound)
        log_run_line(log, "{} mapping {:#x} binding {:x} sources {:x?}: rebound to {} (native)",
                     choice.label, mapping, m.id, codes.span(), config::format_key_name(*choice.key));
    else
        log_run_line(log, "{} mapping {:#x} binding {:x} sources {:x?}: left alone", choice.label, mapping,
                     m.id, codes.span());
    return rebound;
}

}  // namespace

void drain_hidden_mappings(const ConfigGroup& config, HiddenDrain& drain) {
    drain.mappings.clear();
    for (std::atomic<std::uint64_t>& slot : HIDDEN_MAPPINGS.slots) {
        // Most slots are empty: a load spares them the locked exchange.
        if (slot.load(std::memory_order_relaxed) == 0) continue;
        // The exchange takes and clears the slot in one step, so an address stored after the load
        // above is taken rather than overwritten by a plain zero.
        std::uint64_t mapping = slot.exchange(0, std::memory_order_acq_rel);
        if (mapping != 0) drain.mappings.push_back(mapping);
    }
    const auto& native = config.config.native_bindings;
    const config::NativeBinding* wheel = config::find_native_binding(native, "OPEN_WHEEL_MENU");
    const config::NativeBinding* focus = config::find_native_binding(native, "SPECIAL_ABILITY");
    drain.wheel_key = wheel ? std::optional<KeyCode>(wheel->key) : std::nullopt;
    drain.focus_key = focus ? std::optional<KeyCode>(focus->key) : std::nullopt;
}

void rebind_hidden_mappings(const SlowStep& slow, const ConfigGroup& config, const HiddenDrain& drain,
                            NativeMapperGroup& mapper_g, RunLog& log) {
    if (slow.game_base == 0) return;
    bool rebound = false;
    // examine stands on the left of the or, so it runs for each mapping even after one was
    // rebound.
    for (std::uint64_t mapping : drain.mappings)
        rebound = examine(config, drain, slow.game_base, mapping, mapper_g, log) || rebound;
    // A mapping the game gave a new binding held one of the runtime's before.
    if (rebound) drop_released_bindings(mapper_g);
}

float zoom_factor_from_fov(float fov) {
    // Written as a negated comparison so that NaN also gives 1, as do values up to 1.
    if (!(fov > 1.0f)) return 1.0f;
    float factor = fov / 50.0f;
    // Clamped to 0.05 through 1: a fov of 25 gives 0.5, 2 gives 0.04 and is raised to 0.05, and 70
    // gives 1.4 and is cut to 1.
    return factor < 0.05f ? 0.05f : factor > 1.0f ? 1.0f : factor;
}

void set_zoom_factor(const SlowStep& slow, MouseRoutingGroup& routing_g) {
    routing_g.fov_zoom_factor = zoom_factor_from_fov(slow.fov);
}

}  // namespace mx::controls
