#include "controls/exchange/action_override_tables.h"

namespace mx::controls {

constinit ActionOverrideTables ACTION_OVERRIDES;

void publish_empty_overrides(ActionOverrideTables& tables) {
    std::uint64_t other = 1 - tables.current.load(std::memory_order_relaxed);
    tables.counts[other].store(0, std::memory_order_relaxed);
    tables.current.store(other, std::memory_order_release);
}

}  // namespace mx::controls
