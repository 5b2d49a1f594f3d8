#pragma once
// The order in which marlinox.ini's sections are searched for a key: layers
// in front, then [aim] while aiming on foot, then the state's section and its
// parents. The first binding of a key along the chain is the one that counts.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/vec.h"
#include "controls/config/model.h"

namespace mx::controls {

// Indices into Config::sections, searched first to last; no index twice.
using SectionChain = Vec<std::uint32_t>;

// The chain walked from a state's section through its parents stops at this
// many entries ([aim] included).
inline constexpr std::size_t STATE_CHAIN_LIMIT = 13;

// The section named exactly `name`, or none (through the list's name index).
inline std::optional<std::uint32_t> find_section(const config::SectionList& sections, std::string_view name) {
    return sections.find(name);
}

// [aim] (when aiming on foot), then the state's section (else [vehicle] for
// a state that is not foot, menu or common, else [common] unless the state is
// menu) and its parents. Pure.
SectionChain build_section_chain(const config::SectionList& sections, std::string_view state_name, bool aim);
// The same into `chain`, which keeps its storage.
void build_section_chain(const config::SectionList& sections, std::string_view state_name, bool aim,
                         SectionChain& chain);

// Moves the first section named `name` to the front (removing it elsewhere);
// a name that names no section leaves the chain as it is.
SectionChain move_section_to_front(const config::SectionList& sections, SectionChain chain, std::string_view name);

// Moves each of `moved` to the front in turn, as one move_section_to_front
// after the other would (the last one ends up first), shifting the chain
// once for them all.
void move_sections_to_front(SectionChain& chain, std::span<const std::uint32_t> moved);

// The key's first binding in the section, or null.
const config::KeyBinding* find_binding(const config::ConfigSection& section, config::KeyCode key);

// The key's first binding along the chain, or null. An empty binding counts:
// it binds the key to nothing and ends the search.
const config::KeyBinding* first_binding(std::span<const config::ConfigSection> sections,
                                        std::span<const std::uint32_t> chain, config::KeyCode key);

}  // namespace mx::controls
