/*
 * Builds the state in the slot's raw storage and, for tests, destroys it there, both under the
 * step lock.
 */
#include "controls/engine/controls_slot.h"

#include "base/panic.h"

namespace mx::controls {

constinit ControlsSlot CONTROLS_SLOT;

void ControlsSlot::publish(ControlsState&& fresh) {
    step_lock.lock();
    MX_ASSERT(!has_state());
    ::new (static_cast<void*>(storage_.bytes)) ControlsState(static_cast<ControlsState&&>(fresh));
    step_lock.unlock();
}

void ControlsSlot::reset_for_test() {
    step_lock.lock();
    if (has_state()) state().~ControlsState();
    // The destructor leaves the tag's value unspecified, so it is written again.
    storage_.tag = NO_STATE_TAG;
    step_lock.unlock();
}

}  // namespace mx::controls
