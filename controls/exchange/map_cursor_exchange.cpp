/*
 * Defines the shared map block, constant-initialized before any dynamic initializer runs.
 */
#include "controls/exchange/map_cursor_exchange.h"

namespace mx::controls {

constinit MapCursorExchange MAP_CURSOR;

}  // namespace mx::controls
