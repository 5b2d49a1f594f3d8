// The key-cap redirects' entry points (host/game/shim_kit.h).
#include "host/game/shim_kit.h"

    mx_shim_after redirect_ui_file_lookup, mx_answer_ui_file_lookup
