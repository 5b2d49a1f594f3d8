// Stage 19 while it is not yet a function of the bindings' room: the parts
// of the action values' stage in their order.

#include "controls/engine/stages.h"

#include "controls/bindings/action_values.h"
#include "controls/bindings/publishing.h"
#include "controls/exchange/action_read_watch.h"

namespace mx::controls {

void stage_action_values(ControlsState& state, Frame& frame) {
    finish_action_values(state.outputs.action_values);
    update_action_history(state, state.outputs.action_values, read_game_time(frame.game_base));
    ActionLookup lookup = ActionLookup::read(frame.game_base);
    build_override_list(state, lookup);
    send_native_actions(state, lookup);
    if (!state.config.write_actions.empty()) {
        std::uint32_t game_frame = read_game_frame(frame.game_base);
        learn_write_stamps(state, lookup, game_frame);
        write_direct_actions(state, lookup, game_frame, read_game_time(frame.game_base),
                             ACTION_READ_WATCH.last_game_source);
    }
}

}  // namespace mx::controls
