#include "controls/exchange/pressure_scales.h"

namespace mx::controls {

constinit PressureScales PRESSURE_SCALES;

}  // namespace mx::controls
