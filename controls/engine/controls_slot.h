#pragma once
// The process-wide slot of the controls' state and its one-byte step lock.
// The slot holds raw storage: the state owns lists, and a static with a
// destructor would need the C runtime. Its first word reads NO_STATE_TAG
// until the controls start publishes a state; nothing ever removes it.

#include <cstdint>
#include <cstring>
#include <new>

#include "base/spin_lock.h"
#include "controls/engine/controls_state.h"

namespace mx::controls {

class ControlsSlot {
public:
    constexpr ControlsSlot() = default;
    ControlsSlot(const ControlsSlot&) = delete;
    ControlsSlot& operator=(const ControlsSlot&) = delete;

    // Taken without waiting by the frame driver (a held lock skips the
    // frame), with spinning only by the publish.
    SpinLock step_lock;

    // The first word of the slot; call with the step lock held.
    std::uint32_t tag() const {
        std::uint32_t word;
        std::memcpy(&word, storage_.bytes, sizeof word);
        return word;
    }
    bool has_state() const { return tag() != NO_STATE_TAG; }

    // The published state; only with the step lock held and has_state().
    ControlsState& state() { return *std::launder(reinterpret_cast<ControlsState*>(storage_.bytes)); }

    // Moves the state in under the step lock (spinning for it). Once per
    // process: the slot must hold no state yet.
    void publish(ControlsState&& fresh);

    // Back to no state (tests only).
    void reset_for_test();

private:
    union Storage {
        std::uint32_t tag = NO_STATE_TAG;
        alignas(ControlsState) unsigned char bytes[sizeof(ControlsState)];
    } storage_;
};

extern constinit ControlsSlot CONTROLS_SLOT;

}  // namespace mx::controls
