/*
 * Turns a list of written names into distinct action indices through a hash lookup built for that
 * one call. The finder is filled from the table first, then each name is looked up, and names
 * without a match are skipped. The finder holds only a span, so the table has to outlive it.
 */
#include "controls/config/listed_actions.h"

namespace mx::config {

namespace {

constexpr ActionHasher INPUT_PREFIX = ActionHasher().add("INPUT_");

}  // namespace

ActionFinder::ActionFinder(std::span<const ActionHash> table) : table_(table) {
    // A power of two lets the mask stand for a modulo, and twice the table's length leaves free
    // slots that end each probe: 100 hashes get 256 slots.
    std::size_t size = 16;
    while (size < 2 * table.size()) size *= 2;
    slots_.resize(size, 0);
    for (std::size_t i = 0; i < table.size(); ++i) {
        std::size_t at = table[i] & (size - 1);
        while (slots_[at] != 0 && table[slots_[at] - 1] != table[i]) at = (at + 1) & (size - 1);
        if (slots_[at] == 0) slots_[at] = static_cast<std::uint32_t>(i + 1);  // the first index of a hash holds
    }
}

std::optional<ActionIndex> ActionFinder::find(std::string_view name) const {
    if (name.starts_with("ID_")) return find_action(table_, name);
    const ActionHash wanted = ActionHasher(INPUT_PREFIX).add(name).finish();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = wanted & mask; slots_[at] != 0; at = (at + 1) & mask)
        if (table_[slots_[at] - 1] == wanted) return static_cast<ActionIndex>(slots_[at] - 1);
    return std::nullopt;
}

bool ListedActions::add(ActionIndex action, std::uint32_t name) {
    if (action >= ACTION_COUNT || contains(action)) return false;
    // Action 70 sets bit 6 of word 1.
    bits_[action / 64] |= std::uint64_t{1} << (action % 64);
    actions_.push_back(action);
    first_names_.push_back(name);
    return true;
}

ListedActions resolve_listed_actions(std::span<const Name> names, std::span<const ActionHash> table) {
    ListedActions listed;
    if (names.empty()) return listed;
    const ActionFinder finder(table);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (std::optional<ActionIndex> action = finder.find(names[i].view()))
            listed.add(*action, static_cast<std::uint32_t>(i));
    return listed;
}

}  // namespace mx::config
