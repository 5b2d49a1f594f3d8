/*
 * Defines the shared mouse block and look-hook flag, both constant-initialized.
 */
#include "controls/exchange/mouse_exchange.h"

namespace mx::controls {

constinit MouseExchange MOUSE_EXCHANGE;
constinit std::atomic<std::uint8_t> native_look_hooked{0};

}  // namespace mx::controls
