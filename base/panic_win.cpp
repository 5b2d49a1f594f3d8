#include "base/panic.h"

namespace mx {

// Until the runtime installs its handler there is nowhere to report to: the
// caller parks (see panic()).
void default_panic(const PanicInfo&) {}

}  // namespace mx
