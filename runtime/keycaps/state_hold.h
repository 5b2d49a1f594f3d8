#pragma once
// keycap_state_lock held for a scope. The prompt redirects try it once and
// give up (the game's answer stands); the gauge, lock tool and snap gun
// redirects wait for it. Either way it is released on every path out,
// whether or not the state turned out ready.

#include "runtime/keycaps/state.h"

namespace mx::keycaps {

class KeycapStateHold {
public:
    enum Mode { TRY, WAIT };
    explicit KeycapStateHold(Mode mode) : held_(mode == WAIT ? (keycap_state_lock.lock(), true) : keycap_state_lock.try_lock()) {}
    ~KeycapStateHold() { release(); }
    KeycapStateHold(const KeycapStateHold&) = delete;
    KeycapStateHold& operator=(const KeycapStateHold&) = delete;

    bool held() const { return held_; }
    void release() {
        if (held_) keycap_state_lock.unlock();
        held_ = false;
    }
    // The published state with the key-cap library loaded, else null.
    KeycapState* ready() const {
        KeycapState* s = KEYCAP_STATE.state;
        return held_ && s != nullptr && s->library_path ? s : nullptr;
    }

private:
    bool held_;
};

}  // namespace mx::keycaps
