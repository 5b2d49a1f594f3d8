#pragma once
// The host key filter in front of the player's keyboard handler, so the
// native host's mouse keys F13-F19 never reach the game. The keyboard attach
// finds where it goes; the slow step installs it right after.

#include <cstdint>

namespace mx::controls {

// Aims the filter at `handler` and then writes it into the handler slot of
// the keyboard's first subscriber at `list`: the handler it replaces is
// saved before the slot is written, so the filter, live at once, always has
// one to call. Nothing when `list` is 0.
void install_host_key_filter(std::uint64_t list, std::uint64_t handler);

}  // namespace mx::controls
