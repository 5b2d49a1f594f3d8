#pragma once
// The actions that a list of names in the file resolves to, each once, in
// the order first named. Made at a load: a step walks the distinct actions
// (at most ACTION_COUNT) however long the file writes the list, and asks
// whether an action is listed in one look.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/config/name.h"

namespace mx::config {

// find_action for many names at once: the table's hashes are put by value
// into slots once, so each name costs its hash and a look or two instead of a
// walk of the table (a list can hold half a million names).
class ActionFinder {
public:
    explicit ActionFinder(std::span<const ActionHash> table);
    // As find_action on the table.
    std::optional<ActionIndex> find(std::string_view name) const;

private:
    std::span<const ActionHash> table_;
    Vec<std::uint32_t> slots_;  // the first index of a hash plus one; 0 free
};

class ListedActions {
public:
    // Adds the action when it is not listed yet; `name` is the place in the
    // written list of the name that names it. False when it was listed.
    bool add(ActionIndex action, std::uint32_t name);

    bool contains(ActionIndex action) const {
        return action < ACTION_COUNT && (bits_[action / 64] >> (action % 64) & 1) != 0;
    }
    std::span<const ActionIndex> actions() const { return actions_.span(); }
    // The place in the written list of the name that named actions()[i] first.
    std::uint32_t first_name(std::size_t i) const { return first_names_[i]; }
    std::size_t size() const { return actions_.size(); }
    bool empty() const { return actions_.empty(); }

private:
    Vec<ActionIndex> actions_;
    Vec<std::uint32_t> first_names_;
    std::uint64_t bits_[(ACTION_COUNT + 63) / 64] = {};
};

// The names resolved with find_action; the names the table lacks are left out.
ListedActions resolve_listed_actions(std::span<const Name> names, std::span<const ActionHash> table);

}  // namespace mx::config
