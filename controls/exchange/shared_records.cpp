// The process-wide shared records of the controls, zero at load.

#include "controls/exchange/equip_capture.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/pad_overrides.h"

namespace mx::controls {

constinit FrameDriverState FRAME_DRIVER;
constinit EquipCapture EQUIP_CAPTURE;
constinit HiddenMappingSlots HIDDEN_MAPPINGS;
constinit MenuPointerExchange MENU_POINTER;
constinit PadOverrides PAD_OVERRIDES;

}  // namespace mx::controls
