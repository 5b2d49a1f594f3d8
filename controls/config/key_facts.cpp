#include "controls/config/key_facts.h"

#include <string_view>

#include "controls/config/config.h"

namespace mx::config {

KeyFacts make_key_facts(const Config& config) {
    KeyFacts facts;
    for (const NativeBinding& b : config.native_bindings) {
        // Parsed keys are all in range; a hand-made one past it has no facts.
        if (b.key >= facts.bits.size()) continue;
        const std::string_view name = b.action.view();
        std::uint8_t bits = KEY_NATIVE;
        if (!name.starts_with("SNIPER_ZOOM_")) bits |= KEY_NATIVE_NOT_ZOOM;
        if (name == "OPEN_WHEEL_MENU") bits |= KEY_OPENS_WHEEL;
        if (contains_name(config.pressure_actions, name)) {
            bits |= KEY_PRESSURE;
            if (name.ends_with("_LT")) bits |= KEY_PRESSURE_LT;
            if (name.ends_with("_RT")) bits |= KEY_PRESSURE_RT;
        }
        facts.bits[b.key] |= bits;
    }
    return facts;
}

}  // namespace mx::config
