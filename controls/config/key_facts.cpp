#include "controls/config/key_facts.h"

#include <span>
#include <string_view>

#include "controls/config/config.h"
#include "controls/config/index_table.h"

namespace mx::config {

KeyFacts make_key_facts(const Config& config) {
    KeyFacts facts;
    // The pressure_actions names found in one look each: a file can list a
    // hundred thousand of them and bind as many native keys.
    const std::span<const Name> pressure = config.pressure_actions.span();
    auto same = [&](std::string_view name) { return [&, name](std::uint32_t i) { return pressure[i].view() == name; }; };
    IndexTable pressure_index;
    if (!config.native_bindings.empty()) {
        pressure_index.reserve(pressure.size());
        for (std::uint32_t i = 0; i < pressure.size(); ++i) {
            const std::uint64_t hash = hash_name(pressure[i].view());
            if (pressure_index.find(hash, same(pressure[i].view()))) continue;
            pressure_index.insert(hash, i, [&](std::uint32_t at) { return hash_name(pressure[at].view()); });
        }
    }
    // A name's facts are worked out again only when it differs from the
    // line before (a file may name one action on every line).
    std::string_view last_name;
    std::uint8_t last_bits = 0;
    for (const NativeBinding& b : config.native_bindings) {
        // Parsed keys are all in range; a hand-made one past it has no facts.
        if (b.key >= facts.bits.size()) continue;
        const std::string_view name = b.action.view();
        if (last_bits == 0 || name != last_name) {
            std::uint8_t bits = KEY_NATIVE;
            if (!name.starts_with("SNIPER_ZOOM_")) bits |= KEY_NATIVE_NOT_ZOOM;
            if (name == "OPEN_WHEEL_MENU") bits |= KEY_OPENS_WHEEL;
            if (!pressure.empty() && pressure_index.find(hash_name(name), same(name))) {
                bits |= KEY_PRESSURE;
                if (name.ends_with("_LT")) bits |= KEY_PRESSURE_LT;
                if (name.ends_with("_RT")) bits |= KEY_PRESSURE_RT;
            }
            last_name = name;
            last_bits = bits;
        }
        facts.bits[b.key] |= last_bits;
    }
    return facts;
}

}  // namespace mx::config
