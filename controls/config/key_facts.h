#pragma once
// What the step asks of each down key about the [native] section, answered
// once per load: the default file has some 480 native lines, and asking them
// for every held key in every frame was most of the step's own work.

#include <array>
#include <cstdint>

#include "controls/config/keys.h"
#include "controls/config/model.h"

namespace mx::config {

enum : std::uint8_t {
    KEY_NATIVE = 0x01,           // some [native] line names the key
    KEY_NATIVE_NOT_ZOOM = 0x02,  // one of them is not a SNIPER_ZOOM_ action
    KEY_OPENS_WHEEL = 0x04,      // one of them is OPEN_WHEEL_MENU
    KEY_PRESSURE = 0x08,         // one of them is a pressure action
    KEY_PRESSURE_LT = 0x10,      // ... ending in _LT
    KEY_PRESSURE_RT = 0x20,      // ... ending in _RT
};

struct KeyFacts {
    std::array<std::uint8_t, KEY_WHEEL_DOWN + 1> bits{};

    std::uint8_t of(KeyCode key) const { return key < bits.size() ? bits[key] : 0; }
    bool has(KeyCode key, std::uint8_t fact) const { return (of(key) & fact) != 0; }
};

KeyFacts make_key_facts(const Config& config);

}  // namespace mx::config
