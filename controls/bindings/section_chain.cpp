#include "controls/bindings/section_chain.h"

namespace mx::controls {

using config::ConfigSection;
using config::KeyBinding;
using config::KeyCode;

std::optional<std::uint32_t> find_section(std::span<const ConfigSection> sections, std::string_view name) {
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (sections[i].name.view() == name) return static_cast<std::uint32_t>(i);
    return std::nullopt;
}

namespace {

bool holds(const SectionChain& chain, std::uint32_t index) {
    for (std::uint32_t i : chain)
        if (i == index) return true;
    return false;
}

}  // namespace

SectionChain build_section_chain(std::span<const ConfigSection> sections, std::string_view state_name, bool aim) {
    SectionChain chain;
    build_section_chain(sections, state_name, aim, chain);
    return chain;
}

void build_section_chain(std::span<const ConfigSection> sections, std::string_view state_name, bool aim,
                         SectionChain& chain) {
    chain.clear();
    if (aim && state_name == "foot") {
        if (auto at = find_section(sections, "aim")) chain.push_back(*at);
    }
    std::optional<std::uint32_t> start = find_section(sections, state_name);
    if (!start && state_name != "foot" && state_name != "menu" && state_name != "common")
        start = find_section(sections, "vehicle");
    if (!start && state_name != "menu") start = find_section(sections, "common");
    for (std::optional<std::uint32_t> at = start; at;) {
        if (chain.size() >= STATE_CHAIN_LIMIT || holds(chain, *at)) break;
        chain.push_back(*at);
        const ConfigSection& section = sections[*at];
        if (!section.parent) break;
        at = find_section(sections, section.parent->view());
    }
}

SectionChain move_section_to_front(std::span<const ConfigSection> sections, SectionChain chain,
                                   std::string_view name) {
    std::optional<std::uint32_t> at = find_section(sections, name);
    if (!at) return chain;
    for (std::size_t i = chain.size(); i-- > 0;)
        if (chain[i] == *at) chain.erase(i);
    chain.insert(0, *at);
    return chain;
}

const KeyBinding* find_binding(const ConfigSection& section, KeyCode key) {
    for (const KeyBinding& binding : section.bindings)
        if (binding.key == key) return &binding;
    return nullptr;
}

const KeyBinding* first_binding(std::span<const ConfigSection> sections, std::span<const std::uint32_t> chain,
                                KeyCode key) {
    for (std::uint32_t index : chain)
        if (const KeyBinding* binding = find_binding(sections[index], key)) return binding;
    return nullptr;
}

}  // namespace mx::controls
