/*
 * Builds and reorders the list of section indices along which a key's binding is looked up. A
 * chain starts from the state's section and follows parent names, layers are then moved to its
 * front, and first_binding walks the result. The indices are only valid for the section list they
 * were built from.
 */
#include "controls/bindings/section_chain.h"

namespace mx::controls {

using config::ConfigSection;
using config::KeyBinding;
using config::KeyCode;

namespace {

bool holds(std::span<const std::uint32_t> list, std::uint32_t index) {
    for (std::uint32_t i : list)
        if (i == index) return true;
    return false;
}

}  // namespace

SectionChain build_section_chain(const config::SectionList& sections, std::string_view state_name, bool aim) {
    SectionChain chain;
    build_section_chain(sections, state_name, aim, chain);
    return chain;
}

void build_section_chain(const config::SectionList& sections, std::string_view state_name, bool aim,
                         SectionChain& chain) {
    chain.clear();
    if (aim && state_name == "foot") {
        if (auto at = find_section(sections, "aim")) chain.push_back(*at);
    }
    std::optional<std::uint32_t> start = find_section(sections, state_name);
    // A state "boat" without a section of its own tries "vehicle" and then "common"; "menu"
    // without one leaves the chain empty.
    if (!start && state_name != "foot" && state_name != "menu" && state_name != "common")
        start = find_section(sections, "vehicle");
    if (!start && state_name != "menu") start = find_section(sections, "common");
    for (std::optional<std::uint32_t> at = start; at;) {
        // The holds test ends a parent loop: if A names B and B names A, the chain is A, B. A
        // parent name without a section ends the walk too.
        if (chain.size() >= STATE_CHAIN_LIMIT || holds(chain, *at)) break;
        chain.push_back(*at);
        const ConfigSection& section = sections[*at];
        if (!section.parent) break;
        at = find_section(sections, section.parent->view());
    }
}

SectionChain move_section_to_front(const config::SectionList& sections, SectionChain chain, std::string_view name) {
    if (std::optional<std::uint32_t> at = find_section(sections, name)) move_sections_to_front(chain, {&*at, 1});
    return chain;
}

// moved must not be a view of chain itself, because the chain is rewritten and resized while moved
// is still being read. With chain 1, 2, 3 and moved 3, 5, 3 the result is 3, 5, 1, 2.
void move_sections_to_front(SectionChain& chain, std::span<const std::uint32_t> moved) {
    if (moved.empty()) return;
    // The rest of the chain keeps its order behind the moved sections.
    std::size_t kept = 0;
    // Closing up in place works because kept never passes i.
    for (std::size_t i = 0; i < chain.size(); ++i)
        if (!holds(moved, chain[i])) chain[kept++] = chain[i];
    // In front: the last move first; a section moved twice counts by its last move.
    const auto last_move_of_its_section = [&](std::size_t i) {
        for (std::size_t j = i + 1; j < moved.size(); ++j)
            if (moved[j] == moved[i]) return false;
        return true;
    };
    std::size_t front = 0;
    // Counts distinct sections, including ones the chain did not hold, so the chain may grow.
    for (std::size_t i = 0; i < moved.size(); ++i) front += last_move_of_its_section(i) ? 1 : 0;
    chain.resize(kept + front);
    // Shifting from the back keeps an entry from being overwritten before it has been copied.
    for (std::size_t i = kept; i-- > 0;) chain[i + front] = chain[i];
    std::size_t at = 0;
    for (std::size_t i = moved.size(); i-- > 0;)
        if (last_move_of_its_section(i)) chain[at++] = moved[i];
}

const KeyBinding* find_binding(const ConfigSection& section, KeyCode key) {
    for (const KeyBinding& binding : section.bindings)
        if (binding.key == key) return &binding;
    return nullptr;
}

const KeyBinding* first_binding(std::span<const ConfigSection> sections, std::span<const std::uint32_t> chain,
                                KeyCode key) {
    // Chain order decides first, and the order of bindings within a section only after that.
    for (std::uint32_t index : chain)
        if (const KeyBinding* binding = find_binding(sections[index], key)) return binding;
    return nullptr;
}

}  // namespace mx::controls
