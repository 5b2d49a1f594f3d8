/*
 * Builds the pad group's site list, giving each site its replacement and stock function. Both
 * triggers share a stock function, so only the site decides which trigger replacement runs.
 */
#include "controls/hooks/hook_sites.h"

#include "controls/hooks/replacements.h"

namespace mx::controls {

Vec<HookSite> list_pad_hook_sites() {
    Vec<HookSite> sites;
    // Fourteen buttons plus four single sites.
    sites.reserve(18);
    for (std::uint32_t site : PAD_BUTTON_SITES)
        sites.push_back({replacement_address(Replacement::PadButton), site, 0x439EEB0});
    auto add = [&](Replacement r, SiteRow row) { sites.push_back({replacement_address(r), row.site, row.stock}); };
    add(Replacement::LeftTrigger, LEFT_TRIGGER_SITE);
    add(Replacement::RightTrigger, RIGHT_TRIGGER_SITE);
    add(Replacement::FirstStick, FIRST_STICK_SITE);
    add(Replacement::SecondStick, SECOND_STICK_SITE);
    return sites;
}

}  // namespace mx::controls
