#include "controls/native/native_bindings.h"

#include <algorithm>
#include <span>

#include "controls/config/index_table.h"
#include "controls/game/mapping_probes.h"
#include "controls/native/mapper_writes.h"
#include "controls/step/run_log.h"

namespace mx::controls {
namespace {

using config::ActionIndex;
using config::KeyCode;

// Keys of the lines written once per action.
constexpr std::uint64_t ONE_KEY_LINE = 0x10000000;
constexpr std::uint64_t NO_MAPPING_LINE = 0x20000000;
constexpr std::uint64_t AXIS_HALVES_LINE = 0x40000000;
constexpr std::uint64_t SHARED_KEY_LINE = 0x08000000;   // the action's key met another entry's binding
constexpr std::uint64_t SHARED_AXIS_LINE = 0x04000000;  // its axis halves did

constexpr KeyCode FIRST_EXTRA_KEY = 0x7C;  // F13
constexpr KeyCode LAST_EXTRA_KEY = 0x87;   // F24
constexpr std::uint32_t MAX_BOUND_ENTRIES = 4;

bool is_extra_key(KeyCode key) { return key >= FIRST_EXTRA_KEY && key <= LAST_EXTRA_KEY; }

// What the binding stages did so far, for the result.
struct Tally {
    bool changed = false;
    std::uint32_t bound = 0;
    std::uint32_t bound_again = 0;
};

// The action's halves in the per-step list (a run of it).
std::span<const ActionAxisHalf> halves_of(const Vec<ActionAxisHalf>& list, ActionIndex action) {
    auto lo = std::lower_bound(list.begin(), list.end(), action,
                               [](const ActionAxisHalf& h, ActionIndex a) { return h.action < a; });
    auto hi = lo;
    while (hi != list.end() && hi->action == action) ++hi;
    return {lo, static_cast<std::size_t>(hi - lo)};
}

void add_axis_half(Vec<ActionAxisHalf>& list, ActionIndex action, AxisHalf half) {
    std::span<const ActionAxisHalf> run = halves_of(list, action);
    for (const ActionAxisHalf& h : run)
        if (h.half == half) return;
    list.insert(static_cast<std::size_t>(run.data() + run.size() - list.begin()), ActionAxisHalf{action, half});
}

// What a native line's action text names: an action (none when the table
// lacks the name) and, for a text ending in + or -, the half of its axis.
struct NativeTarget {
    std::optional<ActionIndex> action;
    bool axis = false;
    std::uint8_t half = 0;  // 0 for +, 1 for -
};

NativeTarget resolve_native_target(std::span<const config::ActionHash> action_table, std::string_view text) {
    if (text.ends_with('+') || text.ends_with('-'))
        return {config::find_action(action_table, text.substr(0, text.size() - 1)), true,
                static_cast<std::uint8_t>(text.back() == '+' ? 0 : 1)};
    return {config::find_action(action_table, text), false, 0};
}

bool same_halves(std::span<const ActionAxisHalf> wanted, const Vec<AxisHalf>& bound) {
    if (wanted.size() != bound.size()) return false;
    for (std::size_t i = 0; i < wanted.size(); ++i)
        if (!(wanted[i].half == bound[i])) return false;
    return true;
}

void no_mapping_line(OutputGroup& outputs_g, ActionIndex action, RunLog& log) {
    if (outputs_g.logged_once.insert(NO_MAPPING_LINE + action))
        log_run_line(log, "KEYBIND {}: no mapping (not bound in this control scheme); skipped",
                     config::lookup_action_name(action));
}

// Puts the game's binding back into every mapping that still holds one of
// these runtime bindings; true when any was put back. The mappings are the
// replacements' own: the one they were stored into, whatever the control
// scheme is now.
bool restore(std::span<const BindingReplacement> replacements) {
    bool restored = false;
    for (const BindingReplacement& r : replacements)
        if (mapping_holds(r.mapping, r.runtime_binding) &&
            swap_mapping_binding(r.mapping, r.runtime_binding, r.game_binding))
            restored = true;
    return restored;
}

// An entry as its lines name it: the action, or the action's halves.
String entry_name(BindingOwner entry) {
    String name = config::lookup_action_name(entry.action);
    if (entry.kind == BindingOwner::Kind::Axis) name.append(" halves");
    return name;
}

// The mapping's game binding when `self` may bind it: usable, 1 to 4
// entries read, and no native entry's binding in it. One native binding a
// mapping: two entries over one mapping (two actions the game binds there, or
// an action's key and its halves) would otherwise store theirs over each
// other at every step, and a restore would put the other's back. The
// hidden-mapping rebinds' bindings may be bound over. Another entry's binding
// is named once for `self`.
std::optional<std::uint64_t> bindable(const NativeMapperGroup& mapper_g, OutputGroup& outputs_g, BindingOwner self,
                                      std::uint64_t mapping, BindingView& view, RunLog& log) {
    std::optional<MappingView> m = read_mapping(mapping);
    if (!m) return std::nullopt;
    if (const BindingOwner* holder = mapper_g.binding_swaps.owner_of(m->binding); holder && holder->is_native()) {
        const std::uint64_t line = (self.kind == BindingOwner::Kind::Axis ? SHARED_AXIS_LINE : SHARED_KEY_LINE) +
                                   self.action;
        if (!(*holder == self) && outputs_g.logged_once.insert(line))
            log_run_line(log,
                         "KEYBIND {}: mapping {:#x} holds the binding of {} already (one [native] binding a "
                         "mapping); skipped",
                         entry_name(self), mapping, entry_name(*holder));
        return std::nullopt;
    }
    view = read_binding(m->binding);
    if (!view.usable || !view.complete || view.count < 1 || view.count > MAX_BOUND_ENTRIES) return std::nullopt;
    return m->binding;
}

// Allocates, journals and stores a binding of these entries in place of
// `game_binding`; false when the mapping was left as it was.
bool bind(NativeMapperGroup& mapper_g, std::uint64_t game_base, BindingOwner owner, std::uint64_t mapping,
          std::uint64_t game_binding, const BindingView& view, std::span<const GameSourceEntry> entries,
          Vec<BindingReplacement>& replacements) {
    std::uint64_t fresh = allocate_runtime_binding(game_base, entries);
    if (fresh == 0) return false;
    journal_binding_entries(mapper_g.binding_swaps, mapper_g.lists_hold_controller == 1, fresh, game_binding, entries,
                            view.entries.span(), mapping, owner);
    if (!swap_mapping_binding(mapping, game_binding, fresh)) {
        mapper_g.binding_swaps.pop_back();
        return false;
    }
    replacements.push_back({fresh, game_binding, mapping});
    return true;
}

// True when an entry went (its bindings are released or were already).
bool restore_keys(NativeMapperGroup& mapper_g, Tally& step, RunLog& log) {
    NativeKeyMaps& maps = mapper_g.native_maps;
    maps.stale.clear();
    for (const auto& [action, binding] : mapper_g.native_bound) {
        const KeyCode* key = maps.native_keys.find(action);
        const KeyCode* extra = maps.native_extra_keys.find(action);
        const KeyCode* bound_extra = mapper_g.native_extra_bound.find(action);
        bool extra_differs = (extra == nullptr) != (bound_extra == nullptr) || (extra && *extra != *bound_extra);
        if (key == nullptr || *key != binding.key || extra_differs) maps.stale.push_back(action);
    }
    for (ActionIndex action : maps.stale) {
        Vec<BindingReplacement> replacements = std::move(mapper_g.native_bound.find(action)->replacements);
        mapper_g.native_bound.erase(action);
        mapper_g.native_extra_bound.erase(action);
        if (restore(replacements.span())) step.changed = true;
        log_run_line(log, "KEYBIND {} back to its controller binding", config::lookup_action_name(action));
    }
    return !maps.stale.empty();
}

void apply_keys(std::uint64_t game_base, NativeMapperGroup& mapper_g, OutputGroup& outputs_g, Tally& step,
                RunLog& log) {
    const NativeKeyMaps& maps = mapper_g.native_maps;
    for (const auto& [action, key] : maps.native_keys) {
        const MappingList mappings = find_action_mappings(game_base, action);
        if (mappings.empty()) {
            no_mapping_line(outputs_g, action, log);
            continue;
        }
        KeyCode second = key;
        if (const KeyCode* extra = maps.native_extra_keys.find(action)) {
            mapper_g.native_extra_bound.insert_or_assign(action, *extra);
            second = *extra;
        } else {
            mapper_g.native_extra_bound.erase(action);
        }
        NativeKeyBinding* entry = mapper_g.native_bound.find(action);
        if (entry == nullptr) entry = &(mapper_g.native_bound[action] = NativeKeyBinding{key, {}, false});
        // An entry left out of every mapping so far (all held by another
        // entry, or unusable) binds for the first time, not again.
        const bool again = entry->stored;
        const BindingOwner self{BindingOwner::Kind::Key, action};

        for (std::uint64_t mapping : mappings) {
            BindingView view;
            std::optional<std::uint64_t> game_binding = bindable(mapper_g, outputs_g, self, mapping, view, log);
            if (!game_binding) continue;
            FixedVec<GameSourceEntry, MAX_BOUND_ENTRIES> entries;
            for (std::uint32_t i = 0; i < view.count; ++i)
                entries.push_back({i == 0 ? key : second, SOURCE_TAG_KEY, view.entries[i].detail});
            if (!bind(mapper_g, game_base, self, mapping, *game_binding, view, entries.span(), entry->replacements))
                continue;
            entry->stored = true;
            (again ? step.bound_again : step.bound) += 1;
            step.changed = true;
        }
    }
}

bool restore_axes(NativeMapperGroup& mapper_g, Tally& step) {
    NativeKeyMaps& maps = mapper_g.native_maps;
    maps.stale.clear();
    for (const auto& [action, binding] : mapper_g.native_axes_bound)
        if (!same_halves(halves_of(maps.native_axis_keys, action), binding.halves)) maps.stale.push_back(action);
    for (ActionIndex action : maps.stale) {
        Vec<BindingReplacement> replacements = std::move(mapper_g.native_axes_bound.find(action)->replacements);
        mapper_g.native_axes_bound.erase(action);
        if (restore(replacements.span())) step.changed = true;
    }
    return !maps.stale.empty();
}

void apply_axes(std::uint64_t game_base, NativeMapperGroup& mapper_g, OutputGroup& outputs_g, Tally& step,
                RunLog& log) {
    const Vec<ActionAxisHalf>& list = mapper_g.native_maps.native_axis_keys;
    for (std::size_t at = 0; at < list.size();) {
        const ActionIndex action = list[at].action;
        const std::span<const ActionAxisHalf> halves = halves_of(list, action);
        at += halves.size();
        const MappingList mappings = find_action_mappings(game_base, action);
        if (mappings.empty()) {
            no_mapping_line(outputs_g, action, log);
            continue;
        }
        NativeAxisBinding* entry = mapper_g.native_axes_bound.find(action);
        if (entry == nullptr) {
            NativeAxisBinding fresh;
            for (const ActionAxisHalf& h : halves) fresh.halves.push_back(h.half);
            entry = &(mapper_g.native_axes_bound[action] = std::move(fresh));
        }
        const BindingOwner self{BindingOwner::Kind::Axis, action};
        for (std::uint64_t mapping : mappings) {
            BindingView view;
            std::optional<std::uint64_t> game_binding = bindable(mapper_g, outputs_g, self, mapping, view, log);
            if (!game_binding) continue;
            if (halves.size() != view.count) {
                if (outputs_g.logged_once.insert(AXIS_HALVES_LINE + action))
                    log_run_line(log,
                                 "KEYBIND {}: {} axis halves but the game's list has {} entr{}; skipped",
                                 config::lookup_action_name(action), halves.size(), view.count,
                                 view.count == 1 ? "y" : "ies");
                continue;
            }
            // The detail's low byte selects the half the game reads.
            const std::uint32_t detail = view.entries[0].detail & ~0xFFu;
            FixedVec<GameSourceEntry, MAX_BOUND_ENTRIES> entries;
            for (const ActionAxisHalf& h : halves)
                entries.push_back({h.half.key, SOURCE_TAG_KEY, detail + h.half.half});
            if (!bind(mapper_g, game_base, self, mapping, *game_binding, view, entries.span(), entry->replacements))
                continue;
            step.bound += 1;
            step.changed = true;
        }
    }
}

}  // namespace

NativeKeyTable make_native_key_table(const config::Config& config, std::span<const config::ActionHash> action_table) {
    NativeKeyTable table;
    const Vec<config::NativeBinding>& bindings = config.native_bindings;
    // Each distinct action text is looked up once: a file may name one
    // action on every line, and a name the table lacks is the longest search.
    Vec<NativeTarget> targets;
    Vec<std::uint32_t> first_line;  // per target, the line that named it first
    config::IndexTable known;
    auto text_of = [&](std::uint32_t target) { return bindings[first_line[target]].action.view(); };
    // The actions with an ignored key noted, one bit each.
    Vec<std::uint64_t> noted;
    noted.resize((action_table.size() + 63) / 64, 0);
    for (std::uint32_t i = 0; i < bindings.size(); ++i) {
        const config::NativeBinding& b = bindings[i];
        const std::string_view text = b.action.view();
        const std::uint64_t hash = config::hash_name(text);
        std::optional<std::uint32_t> at = known.find(hash, [&](std::uint32_t t) { return text_of(t) == text; });
        if (!at) {
            at = static_cast<std::uint32_t>(targets.size());
            targets.push_back(resolve_native_target(action_table, text));
            first_line.push_back(i);
            known.insert(hash, *at, [&](std::uint32_t t) { return config::hash_name(text_of(t)); });
        }
        const NativeTarget target = targets[*at];
        if (!target.action) continue;
        const ActionIndex action = *target.action;
        if (target.axis) {
            add_axis_half(table.native_axis_keys, action, AxisHalf{b.key, target.half});
            continue;
        }
        const KeyCode* kept = table.native_keys.find(action);
        if (kept == nullptr) {
            table.native_keys.insert_or_assign(action, b.key);
        } else if (*kept == b.key) {
        } else if (is_extra_key(b.key) && !table.native_extra_keys.contains(action)) {
            table.native_extra_keys.insert_or_assign(action, b.key);
        } else if ((noted[action / 64] & (std::uint64_t{1} << (action % 64))) == 0) {
            noted[action / 64] |= std::uint64_t{1} << (action % 64);
            table.ignored_keys.push_back({action, i, *kept, b.key});
        }
    }
    return table;
}

void collect_native_keys(const ConfigGroup& config, OutputGroup& outputs_g, NativeMapperGroup& mapper_g, RunLog& log) {
    const NativeKeyTable& table = config.native_key_table;
    NativeKeyMaps& maps = mapper_g.native_maps;
    maps.native_keys.assign(table.native_keys);
    maps.native_extra_keys.assign(table.native_extra_keys);
    maps.native_axis_keys.clear();
    maps.native_axis_keys.append(table.native_axis_keys.span());
    for (const IgnoredNativeKey& k : table.ignored_keys)
        if (outputs_g.logged_once.insert(ONE_KEY_LINE + k.action))
            log_run_line(log, "KEYBIND {}: one key per action ({} kept, {} ignored); use a key: alias for more",
                         config.config.native_bindings[k.binding].action.view(), config::format_key_name(k.kept),
                         config::format_key_name(k.ignored));
}

NativeBound bind_native_keys(const SlowStep& slow, const DeviceLists& lists, const KeyboardAttach& keyboard,
                             NativeMapperGroup& mapper_g, OutputGroup& outputs_g, RunLog& log) {
    const std::uint64_t game_base = slow.game_base;
    Tally step{.changed = lists.switched || keyboard.attached};
    if (game_base != 0) {
        const bool hold = mapper_on_hold(game_base);
        const std::uint32_t stored = step.bound + step.bound_again;
        // Both restores before either binds: a mapping an action's halves
        // held is free for its key in the same step, and the other way round.
        bool gone = restore_keys(mapper_g, step, log);
        gone = restore_axes(mapper_g, step) || gone;
        if (!hold) apply_keys(game_base, mapper_g, outputs_g, step, log);
        if (!hold) apply_axes(game_base, mapper_g, outputs_g, step, log);
        // A binding stored in place of the runtime's own earlier one, or the
        // game's put back, leaves that one's records behind.
        if (gone || step.bound + step.bound_again != stored) drop_released_bindings(mapper_g);
    }
    return {.changed = step.changed, .bound = step.bound, .bound_again = step.bound_again};
}

void report_native_keys(const SlowStep& slow, const NativeMapperGroup& mapper_g, const NativeBound& step, RunLog& log) {
    const std::uint64_t game_base = slow.game_base;
    if (!step.changed || game_base == 0) return;
    request_routing_rebuild(game_base);
    log_run_line(log,
                 "KEYBIND {} actions bound to keys, {} bound again after the game rebuilt them; routing marked for "
                 "rebuild",
                 step.bound.get(), step.bound_again.get());
    if (step.bound == 0) return;
    // The actions whose key is in a mapping: one left out of every mapping
    // (another entry's binding held it) is no action of its key.
    Vec<KeyCode> keys;
    for (const auto& [action, binding] : mapper_g.native_bound)
        if (!binding.replacements.empty() && std::find(keys.begin(), keys.end(), binding.key) == keys.end())
            keys.push_back(binding.key);
    std::sort(keys.begin(), keys.end());
    for (KeyCode key : keys) {
        String names;
        for (const auto& [action, binding] : mapper_g.native_bound)
            if (binding.key == key && !binding.replacements.empty()) {
                if (!names.empty()) names.push_back(' ');
                names.append(config::lookup_action_name(action).view());
            }
        log_run_line(log, "KEYBIND {} = {}", config::format_key_name(key), names);
    }
}

}  // namespace mx::controls
