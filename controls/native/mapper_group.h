#pragma once
// The slow step's fields of ControlsState for the game's input mapper: the
// hidden mappings already examined and rebound, every binding the runtime
// allocated (with the game's entries it replaced), the native key bindings
// made per action. The runtime's bindings are never freed (the game may
// still read them); their records go once their mapping holds another
// binding, so the lists stay as long as the live mappings are many.

#include <cstdint>

#include "base/ordered.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/keys.h"
#include "controls/game/mapper_records.h"
#include "controls/step/native_key_table.h"

namespace mx::controls {

// The most (mapping, binding) pairs kept as examined; later ones are
// examined again each time they are caught.
inline constexpr std::size_t HIDDEN_SEEN_LIMIT = 512;

struct HiddenPair {
    std::uint64_t mapping;
    std::uint64_t binding;
};

struct HiddenRebind {
    std::uint64_t mapping;      // the GameMapping
    std::uint64_t new_binding;  // the runtime's binding now in it
    std::uint64_t old_binding;  // the first game binding it replaced
};

// What stored a binding of the runtime's into its mapping: the hidden-mapping
// rebinds, or the [native] entry of an action, as its key or its axis halves.
struct BindingOwner {
    enum class Kind : std::uint8_t { Hidden, Key, Axis };
    Kind kind = Kind::Hidden;
    config::ActionIndex action = 0;  // a native entry's
    bool is_native() const { return kind != Kind::Hidden; }
    friend bool operator==(const BindingOwner&, const BindingOwner&) = default;
};

// One binding the runtime allocated: its entries with keys, the game's
// entries it replaced (what controller mode puts back), the mapping it was
// stored into and what stored it.
struct BindingSwap {
    Vec<GameSourceEntry> key_entries;
    Vec<GameSourceEntry> controller_entries;
    std::uint64_t binding = 0;
    std::uint64_t mapping = 0;
    BindingOwner owner;
};

// The bindings the runtime allocated that may still be in their mappings,
// in creation order, with their addresses and owners in a sorted index too:
// the hidden-mapping drain asks of each caught mapping whether its binding is
// one of them, the native entries whose binding a mapping holds.
class BindingSwaps {
public:
    void push_back(BindingSwap swap) {
        addresses_.insert_or_assign(swap.binding, swap.owner);
        list_.push_back(std::move(swap));
    }
    void pop_back() {
        addresses_.erase(list_.back().binding);
        list_.pop_back();
    }
    // Drops the records `released` names, the others keeping their order.
    template <class Released>
    void drop_if(Released released) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < list_.size(); ++i) {
            if (released(list_[i])) {
                addresses_.erase(list_[i].binding);
                continue;
            }
            if (kept != i) list_[kept] = std::move(list_[i]);
            ++kept;
        }
        list_.erase(kept, list_.size());
    }
    bool holds(std::uint64_t binding) const { return addresses_.contains(binding); }
    // What stored this binding; none when it is none of the runtime's.
    const BindingOwner* owner_of(std::uint64_t binding) const { return addresses_.find(binding); }
    std::size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const BindingSwap& operator[](std::size_t i) const { return list_[i]; }
    const BindingSwap* begin() const { return list_.begin(); }
    const BindingSwap* end() const { return list_.end(); }

private:
    Vec<BindingSwap> list_;
    OrderedMap<std::uint64_t, BindingOwner> addresses_;
};

// A runtime binding stored into a mapping in place of the game's.
struct BindingReplacement {
    std::uint64_t runtime_binding = 0;
    std::uint64_t game_binding = 0;
    std::uint64_t mapping = 0;
};

struct NativeKeyBinding {
    config::KeyCode key = 0;  // the action's key when it was first bound
    Vec<BindingReplacement> replacements;
    // A mapping took its binding once: what it binds later, the game rebuilt.
    bool stored = false;
};

struct NativeAxisBinding {
    Vec<AxisHalf> halves;  // as first bound
    Vec<BindingReplacement> replacements;
};

// What the configuration asks for in this slow step: the load's table
// copied into the kept storage each step, so a warm step allocates nothing.
struct NativeKeyMaps {
    OrderedMap<config::ActionIndex, config::KeyCode> native_keys;
    OrderedMap<config::ActionIndex, config::KeyCode> native_extra_keys;  // F13..F24
    Vec<ActionAxisHalf> native_axis_keys;
    Vec<config::ActionIndex> stale;  // the restores' scratch list
};

struct NativeMapperGroup {
    FixedVec<HiddenPair, HIDDEN_SEEN_LIMIT> hidden_seen;
    Vec<HiddenRebind> hidden_rebound;
    BindingSwaps binding_swaps;
    // 1 while the runtime's bindings hold the game's own entries (controller mode).
    std::uint8_t lists_hold_controller = 0;

    OrderedMap<config::ActionIndex, NativeKeyBinding> native_bound;
    OrderedMap<config::ActionIndex, config::KeyCode> native_extra_bound;
    OrderedMap<config::ActionIndex, NativeAxisBinding> native_axes_bound;
    NativeKeyMaps native_maps;
};

}  // namespace mx::controls
