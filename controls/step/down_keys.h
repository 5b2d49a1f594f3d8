#pragma once
// The step's down keys: made by key sampling in used_keys order (ascending),
// then narrowed by the stages that take keys away (the map, the menus, the
// zoom) and read by every stage after them. It lives on the step's stack and
// reaches a stage only as a DownKeys parameter, a non-const one for a stage
// that takes a key away.

#include <cstddef>

#include "base/vec.h"
#include "controls/config/keys.h"

namespace mx::controls {

// Every KeyCode a configuration can use: the 256 virtual keys and the two
// wheel keys; a step's down keys never outnumber them.
inline constexpr std::size_t KEY_CODE_LIMIT = 0x102;

class DownKeys : public FixedVec<config::KeyCode, KEY_CODE_LIMIT> {
public:
    bool has(config::KeyCode key) const {
        for (config::KeyCode k : *this)
            if (k == key) return true;
        return false;
    }

    // Removes every occurrence of the key; whether there was one.
    bool take(config::KeyCode key) {
        bool held = false;
        for (std::size_t i = size(); i-- > 0;)
            if ((*this)[i] == key) {
                erase(i);
                held = true;
            }
        return held;
    }
};

}  // namespace mx::controls
