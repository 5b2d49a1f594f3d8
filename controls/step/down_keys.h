#pragma once
// The step's down keys: made by key sampling in used_keys order (ascending),
// then narrowed by the stages that take keys away (the map, the menu pointer
// keys, the phone, the menus, fishing, the radio, the zoom) and read by every
// stage after them. It lives on the step's stack and reaches a stage only as
// a DownKeys parameter, a non-const one for a stage that takes a key away;
// such a stage's result says in a KeySet which keys it took, and every stage
// after it in frame_step.cpp receives what is left.

#include <array>
#include <cstddef>
#include <cstdint>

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

// A set of key codes: the keys a stage took from the down keys.
class KeySet {
public:
    bool has(config::KeyCode key) const {
        return key < KEY_CODE_LIMIT && (words_[key / 64] >> (key % 64) & 1) != 0;
    }
    bool empty() const {
        for (std::uint64_t w : words_)
            if (w != 0) return false;
        return true;
    }
    void add(config::KeyCode key) {
        if (key < KEY_CODE_LIMIT) words_[key / 64] |= std::uint64_t{1} << (key % 64);
    }
    // The down keys as a set.
    static KeySet of(const DownKeys& keys) {
        KeySet set;
        for (config::KeyCode key : keys) set.add(key);
        return set;
    }
    // The keys of this set that `keys` no longer holds: what a stage took
    // when this set is the down keys it was handed.
    KeySet taken_from(const DownKeys& keys) const {
        KeySet taken = *this;
        for (config::KeyCode key : keys)
            if (key < KEY_CODE_LIMIT) taken.words_[key / 64] &= ~(std::uint64_t{1} << (key % 64));
        return taken;
    }
    bool operator==(const KeySet&) const = default;

private:
    std::array<std::uint64_t, (KEY_CODE_LIMIT + 63) / 64> words_{};
};

}  // namespace mx::controls
