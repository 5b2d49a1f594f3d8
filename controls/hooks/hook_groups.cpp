#include "controls/hooks/hook_groups.h"

namespace mx::controls {

// No group is built yet: nothing is redirected, every feature stays off.
HookGroupsResult install_hook_groups(std::uint64_t, RunLog&) { return {}; }

}  // namespace mx::controls
