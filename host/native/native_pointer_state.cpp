#include "host/native/native_pointer_state.h"

namespace mx {

constinit NativePointerState NATIVE_POINTER;

}  // namespace mx
