// One shim of each form of host/game/shim_kit.h, for its tests; the hooks are the
// tests' own.
#include "host/game/shim_kit.h"

    mx_shim_after mx_probe_after, mx_probe_after_hook
    mx_shim_after mx_probe_after_real, mx_probe_after_hook
    mx_shim_around mx_probe_around, mx_probe_around_before, mx_probe_around_after
    mx_shim_around mx_probe_around_real, mx_probe_around_before, mx_probe_around_after
    mx_shim_replace mx_probe_replace, mx_probe_replace_hook, r8
    mx_shim_before mx_probe_before, mx_probe_before_hook
