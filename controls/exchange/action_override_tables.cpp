/*
 * Defines the shared override tables; their empty publish passes zero records, so its fill never
 * runs.
 */
#include "controls/exchange/action_override_tables.h"

namespace mx::controls {

constinit ActionOverrideTables ACTION_OVERRIDES;

void publish_empty_overrides(ActionOverrideTables& tables) {
    publish_override_buffer(tables, 0, [](ActionOverride&, std::uint32_t) {});
}

}  // namespace mx::controls
