/*
 * Points chosen call and jump sites, and one handler slot, in the game's image at replacement
 * functions, then hands back flags that say which features are in. A single Installer runs the
 * groups one after another and carries the image, its size, the log and the result between them.
 * Each group aims its replacements at the image before it patches a site, since a redirected call
 * may arrive as soon as the site is written. The first four groups save their failure texts for
 * one summary, while the later ones log their own outcome at once.
 */
#include "controls/hooks/hook_groups.h"

#include <cstring>

#include "base/vec.h"
#include "controls/exchange/equip_capture.h"
#include "controls/exchange/hidden_mapping_slots.h"
#include "controls/exchange/map_cursor_exchange.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/game/code_checks.h"
#include "controls/hooks/hook_sites.h"
#include "controls/hooks/host_key_filter.h"
#include "controls/hooks/redirect_bases.h"
#include "controls/hooks/replacements.h"
#include "host/game/game_memory.h"
#include "host/game/patching.h"
#include "host/game/supported_build.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"

namespace mx::controls {

// Constant-initialised, so no start-up code can run later and wipe a stored base. The look and
// auto_center groups store the image base here before they hook their sites.
constinit RedirectBases REDIRECT_BASES;

namespace {

// All of these must match the supported build before map() patches anything; one difference leaves
// the map alone. 0x23246D0 is also the stock target of MAP_CURSOR_SITE.
constexpr std::uint32_t MAP_FUNCTIONS[] = {0x22DA980, 0x22DA8C0, 0x23246D0, 0x23240C0, 0x2324060,
                                           0x22DAAC0, 0x22DAF20, 0x22C9BE0, 0x2324120, 0x22DDFC0};
// Checked by menu() in the same all-or-nothing way. The first entry is UI_HANDLER and the second
// is UI_FRAME_JOB_STOCK, so both functions that menu() redirects are covered.
constexpr std::uint32_t UI_FUNCTIONS[] = {0x583F9B0, 0xCAB350,  0x108ABF0, 0x232F250, 0x2A295F0, 0x8E84E0,
                                          0x2A2BC50, 0x232E580, 0x232F300, 0x2A28670, 0x2A28820};
// Offset of an 8-byte function pointer in the image, not of code: menu() replaces the pointer
// itself instead of patching a call.
constexpr std::uint32_t UI_HANDLER_SLOT = 0x619E1A0;
constexpr std::uint32_t UI_HANDLER = 0x583F9B0;
// Where the bypass page rejoins the game: 0xE4E3D0 + 18 = 0xE4E3E2. The 18 must equal the number
// of bytes build_bypass_page copies and must end on an instruction boundary.
constexpr std::uint32_t LOOK_REST = LOOK_STOCK + 18;
// The same address as AUTO_CENTER_SITE.stock, so the function checked is the one the site reaches;
// change both together.
constexpr std::uint32_t AUTO_CENTER = 0xB69900;

// Stands in for an error text when the patch call succeeded but reported already_ours, as such a
// result carries no error.
constexpr std::string_view ALREADY_OURS = "already redirected by another mod";

// MEM_COMMIT (0x1000) and MEM_RESERVE (0x2000) together, so one VirtualAlloc call gives usable
// memory.
constexpr win::Dword MEM_COMMIT_RESERVE = 0x3000;
constexpr win::Dword PAGE_READWRITE = 0x04;
constexpr win::Dword PAGE_EXECUTE_READ = 0x20;
constexpr win::Dword PAGE_EXECUTE_READWRITE = 0x40;

// Lives for one install_hook_groups call and borrows the log by reference, so the log must outlive
// it.
struct Installer {
    std::uint64_t image;
    std::uint32_t image_size;
    RunLog& log;
    HookGroupsResult result;
    Vec<String> failures;  // of groups 1 to 4, in group order

    HookSite site(Replacement r, std::uint32_t rva, std::uint32_t stock) const {
        return {replacement_address(r), rva, stock};
    }

    // Patches all the given sites in one call with one outcome, which is why a group has a single
    // flag and not one per site. Calls and jumps go in separately because a call pushes a return
    // address and a jump does not.
    Result<BranchSitesHooked> branch(std::span<const HookSite> calls, std::span<const HookSite> jumps = {}) const {
        return hook_branch_sites(image, image_size, calls, jumps);
    }

    // Groups 1 to 4: in without `already_ours`; otherwise the failure text.
    std::uint8_t first_group(Result<BranchSitesHooked> done, std::string_view what) {
        // Success with already_ours set still yields 0: the sites do not count as this run's, and
        // the feature is reported off with the ALREADY_OURS text.
        if (done.ok() && !done.value().already_ours) return 1;
        failures.push_back(format("{}: {}", what, done.ok() ? ALREADY_OURS : done.error().text()));
        return 0;
    }

    // Seven sites share one stock function but go to three stubs: one main site, one C site and
    // five B sites. They are gathered into one list so that a single flag covers them all.
    void action_values() {
        aim_replacement(Replacement::ActionValueStub, image);
        aim_replacement(Replacement::ActionValueBStub, image);
        aim_replacement(Replacement::ActionValueCStub, image);
        Vec<HookSite> sites;
        sites.push_back(site(Replacement::ActionValueStub, ACTION_VALUE_MAIN_SITE.site, ACTION_VALUE_STOCK));
        sites.push_back(site(Replacement::ActionValueCStub, ACTION_VALUE_C_SITE.site, ACTION_VALUE_STOCK));
        for (std::uint32_t rva : ACTION_VALUE_B_SITES)
            sites.push_back(site(Replacement::ActionValueBStub, rva, ACTION_VALUE_STOCK));
        result.hook_flags.action_values = first_group(branch(sites), "action value hooks");
    }

    // Forty call sites and two jump sites lead to the same replacement and are hooked together
    // under one flag.
    void pressed_bit() {
        aim_replacement(Replacement::PressedBit, image);
        Vec<HookSite> calls, jumps;
        for (std::uint32_t rva : PRESSED_BIT_CALL_SITES)
            calls.push_back(site(Replacement::PressedBit, rva, PRESSED_BIT_STOCK));
        for (std::uint32_t rva : PRESSED_BIT_JUMP_SITES)
            jumps.push_back(site(Replacement::PressedBit, rva, PRESSED_BIT_STOCK));
        result.hook_flags.pressed_bit = first_group(branch(calls, jumps), "pressed-bit hooks");
    }

    // The five replacements aimed here must be the ones list_pad_hook_sites names; one added there
    // also has to be aimed here before its site is hooked.
    void pad() {
        for (Replacement r : {Replacement::PadButton, Replacement::LeftTrigger, Replacement::RightTrigger,
                              Replacement::FirstStick, Replacement::SecondStick})
            aim_replacement(r, image);
        result.hook_flags.pad = first_group(branch(list_pad_hook_sites()), "pad hooks (pad: targets, menu hold)");
    }

    void input_update() {
        aim_replacement(Replacement::InputUpdate, image);
        HookSite sites[] = {site(Replacement::InputUpdate, INPUT_UPDATE_SITE.site, INPUT_UPDATE_SITE.stock)};
        result.hook_flags.input_update =
            first_group(branch(sites), "input update hook (the per-frame step falls back to the pad update)");
    }

    // Must follow the first four groups, as it reads the flags and failure texts they leave. The
    // status line comes first, then one line per failure in group order.
    void summary() {
        const HookFlags& f = result.hook_flags;
        log_run_line(log, "HOOKS action values {}, pressed bit {}, pad {}, input update {}",
                     f.action_values ? "on" : "OFF", f.pressed_bit ? "on" : "OFF", f.pad ? "on" : "off",
                     f.input_update ? "on" : "off");
        for (const String& failure : failures) log_run_line(log, "HOOKS {}", failure.view());
    }

    // Leaves nothing in the result, so the log line is the only report of this group's outcome.
    void wheel_map() {
        HIDDEN_MAPPINGS.game_base.store(image, std::memory_order_release);
        aim_replacement(Replacement::CatchHiddenMappingStub, image);
        Vec<HookSite> sites;
        for (std::uint32_t rva : MAPPING_LOOKUP_SITES)
            sites.push_back(site(Replacement::CatchHiddenMappingStub, rva, MAPPING_LOOKUP_STOCK));
        Result<BranchSitesHooked> done = branch(sites);
        if (done.ok() && !done.value().already_ours)
            log_run_line(log,
                         "WHEELMAP hidden mappings (the wheel's LB, focus mode's L3+R3, the radio menu's D-pad left) "
                         "are caught as the game walks them and rebound natively");
        else
            log_run_line(log, "WHEELMAP lookups not hooked (the wheel will not stay open on its key): {}",
                         done.ok() ? ALREADY_OURS : done.error().text());
    }

    // False when the build table has no entry for the address. The range check comes before the
    // comparison so that an address near the end of a smaller image is not read past it: the whole
    // stock length has to fit, not just the first byte.
    bool matches(std::uint32_t rva) const {
        const supported_build::StockCode* stock = supported_build::stock_code(rva);
        return stock != nullptr && inside_image(image_size, rva, stock->length) && game_code_matches(image, rva);
    }

    void map() {
        bool ok = true;
        // Once one function fails, the short circuit skips the comparisons that remain.
        for (std::uint32_t rva : MAP_FUNCTIONS) ok = ok && matches(rva);
        if (!ok) {
            log_run_line(log, "MAP not hooked: {}", "the map's functions are not the supported build's");
            return;
        }
        MAP_CURSOR.game_base.store(image, std::memory_order_release);
        aim_replacement(Replacement::SteerWorldMapStub, image);
        aim_replacement(Replacement::MapCursor, image);
        HookSite sites[] = {site(Replacement::SteerWorldMapStub, MAP_CAMERA_SITE.site, MAP_CAMERA_SITE.stock),
                            site(Replacement::MapCursor, MAP_CURSOR_SITE.site, MAP_CURSOR_SITE.stock)};
        // Unlike the branch groups, this call can take a site over from another mod. A taken_over
        // count above zero is still a success and only adds a log line.
        Result<CallSitesHooked> done = hook_call_sites(image, image_size, sites);
        if (!done.ok()) {
            log_run_line(log, "MAP not hooked: {}", done.error().text());
            return;
        }
        log_run_line(log,
                     "MAP movement keys and a left-button drag pan the world map, the wheel zooms it (the map's own "
                     "camera)");
        if (done.value().taken_over > 0)
            log_run_line(log,
                         "MAP took {} map call(s) over from another mod (the host's own map mouse): marlinox drives "
                         "the map",
                         done.value().taken_over);
        result.map_hooked = 1;
    }

    void weapons() {
        if (!matches(EQUIP_STOCK)) {
            log_run_line(log, "WEAPONS the equip function is not the supported build's: weapon: targets off");
            return;
        }
        // The capture code looks up the player's weapons component from this base, so it is stored
        // before any equip call can be redirected.
        EQUIP_CAPTURE.game_base.store(image, std::memory_order_release);
        aim_replacement(Replacement::CaptureEquipCall, image);
        Vec<HookSite> sites;
        for (std::uint32_t rva : EQUIP_SITES) sites.push_back(site(Replacement::CaptureEquipCall, rva, EQUIP_STOCK));
        Result<BranchSitesHooked> done = branch(sites);
        if (!done.ok()) {
            log_run_line(log, "WEAPONS equip calls not hooked ({}): weapon: targets off", done.error().text());
            return;
        }
        // Set only after the equip sites are hooked, so whoever sees 1 can rely on the capture
        // being in the call path.
        EQUIP_CAPTURE.hook_installed.store(1, std::memory_order_release);
        log_run_line(log, "WEAPONS weapon:1-9 / weapon:next / weapon:prev equip through the game's own equip function");
        result.weapons_on = 1;
    }

    void menu() {
        // The slot's eight bytes must lie inside the image before they are read; if this or a
        // function check fails, the read is skipped and handler stays empty.
        bool ok = inside_image(image_size, UI_HANDLER_SLOT, 8);
        for (std::uint32_t rva : UI_FUNCTIONS) ok = ok && matches(rva);
        std::optional<std::uint64_t> handler = ok ? read_game<std::uint64_t>(image + UI_HANDLER_SLOT) : std::nullopt;
        // The slot holds an absolute address, so the image base is added before comparing: with an
        // image at 0x140000000 it must hold 0x14583F9B0. Any other value, such as another
        // program's handler, turns menu hover off.
        if (!handler || *handler != image + UI_HANDLER) {
            log_run_line(log, "MENU the UI functions are not the supported build's: menu hover off");
            return;
        }
        MENU_POINTER.game_base.store(image, std::memory_order_release);
        aim_replacement(Replacement::RunMenuHover, image);
        aim_replacement(Replacement::RememberUiSystem, image);
        Vec<HookSite> sites;
        for (std::uint32_t rva : UI_FRAME_JOB_SITES)
            sites.push_back(site(Replacement::RunMenuHover, rva, UI_FRAME_JOB_STOCK));
        Result<BranchSitesHooked> done = branch(sites);
        if (!done.ok()) {
            log_run_line(log, "MENU frame job not hooked ({}): menu hover off", done.error().text());
            return;
        }
        std::uint64_t remember = replacement_address(Replacement::RememberUiSystem);
        // Writes the replacement's absolute address, the form the slot already had. It comes after
        // the frame job is hooked, so a failure there leaves the slot untouched.
        if (!write_code(image + UI_HANDLER_SLOT, &remember, sizeof remember)) {
            log_run_line(log, "MENU the UI message handler slot could not be written: menu hover off");
            return;
        }
        // Published last, once both the frame job and the handler slot are redirected.
        MENU_POINTER.hover_on.store(1, std::memory_order_release);
        log_run_line(log, "MENU hover: the menu item under the mouse gets the focus ([mouse] menu_hover)");
        result.menu_hover_on = 1;
    }

    // The bypass page's failure text, or empty when the page is in place.
    std::string_view build_bypass_page(bool& prologue_matches) {
        // The page jumps into the game's own code after byte 18, so that part must be unchanged. A
        // changed prologue is no failure: it is the case the page exists for, and it goes back
        // through prologue_matches.
        if (!matches(LOOK_REST)) return "the look function differs past its first 18 bytes";
        prologue_matches = matches(LOOK_STOCK);
        auto alloc = required<win::VirtualAllocFn>(RequiredFn::VirtualAlloc);
        if (alloc == nullptr) return "no VirtualAlloc";
        auto protect = required<win::VirtualProtectFn>(RequiredFn::VirtualProtect);

        // Layout of the 32 bytes: 0 to 17 the prologue, 18 to 23 the jump, 24 to 31 the jump's
        // target.
        std::uint8_t code[BYPASS_CODE_SIZE] = {};
        // Taken from the build table and not from the image, where another hook may have
        // overwritten these bytes. They are copied unchanged, so they must work at any address.
        const supported_build::StockCode* prologue = supported_build::stock_code(LOOK_STOCK);
        std::memcpy(code, prologue->bytes, 18);
        // An x64 indirect jump with displacement 0: it reads its target from the eight bytes right
        // after it and changes no register.
        const std::uint8_t jump[6] = {0xFF, 0x25, 0x00, 0x00, 0x00, 0x00};
        std::memcpy(code + 18, jump, sizeof jump);
        // A full 64-bit address, so the page may lie at any distance from the image. With an image
        // at 0x140000000 it is 0x140E4E3E2.
        std::uint64_t rest = image + LOOK_REST;
        std::memcpy(code + 24, &rest, sizeof rest);

        void* page = nullptr;
        // The page is filled while writable and made executable afterwards. VirtualProtect returns
        // 0 on failure, so read-write-execute is tried only if execute-read is refused, and the
        // function gives up only if both are.
        if (protect != nullptr) {
            page = alloc(nullptr, BYPASS_PAGE_SIZE, MEM_COMMIT_RESERVE, PAGE_READWRITE);
            if (page != nullptr) {
                std::memcpy(page, code, sizeof code);
                win::Dword old = 0;
                if (protect(page, BYPASS_PAGE_SIZE, PAGE_EXECUTE_READ, &old) == 0 &&
                    protect(page, BYPASS_PAGE_SIZE, PAGE_EXECUTE_READWRITE, &old) == 0)
                    return "VirtualProtect refused the bypass page";  // allocated, not used
            }
        }
        // Reached without a page when VirtualProtect is missing or the read-write allocation
        // failed; memory that is writable and executable from the start needs no later change.
        if (page == nullptr) {
            page = alloc(nullptr, BYPASS_PAGE_SIZE, MEM_COMMIT_RESERVE, PAGE_EXECUTE_READWRITE);
            if (page == nullptr) return "VirtualAlloc failed";
            std::memcpy(page, code, sizeof code);
        }
        // Keeps the processor from running stale instructions at this address. If either function
        // is missing the flush is skipped and the page is still used.
        auto flush = required<win::FlushInstructionCacheFn>(RequiredFn::FlushInstructionCache);
        auto process = required<win::GetCurrentProcessFn>(RequiredFn::GetCurrentProcess);
        if (flush != nullptr && process != nullptr) flush(process(), page, BYPASS_CODE_SIZE);
        // Published last: the look redirect may call the page the moment it sees it.
        MOUSE_EXCHANGE.bypass_page.store(reinterpret_cast<std::uint64_t>(page), std::memory_order_release);
        return {};
    }

    // Hooks the look calls first and builds the bypass page second. While bypass_page is still 0,
    // call_look goes through replacement_target, so looks between the two steps already work.
    void native_look() {
        REDIRECT_BASES.look.store(image, std::memory_order_release);
        aim_replacement(Replacement::Look, image);
        Vec<HookSite> sites;
        for (std::uint32_t rva : LOOK_SITES) sites.push_back(site(Replacement::Look, rva, LOOK_STOCK));
        Result<BranchSitesHooked> done = branch(sites);
        if (!done.ok() || done.value().already_ours) {
            log_run_line(log, "MOUSE native look not hooked ({}): camera = native falls back to direct",
                         done.ok() ? ALREADY_OURS : done.error().text());
            return;
        }
        native_look_hooked.store(1, std::memory_order_release);
        log_run_line(log, "MOUSE native look: the mouse goes into the cameras' own look input (camera = native)");
        // Starts true because build_bypass_page can return before it sets it; the value counts
        // only when the failure text is empty.
        bool prologue_matches = true;
        std::string_view failure = build_bypass_page(prologue_matches);
        if (failure.empty() && !prologue_matches)
            log_run_line(log,
                         "MOUSE another mouse camera hooks the look function (the host's): bypassed while marlinox is "
                         "on (the host's camera only works without marlinox).");
        if (!failure.empty())
            log_run_line(log,
                         "MOUSE WARNING: no bypass of other look hooks ({}); a host's own mouse camera would add its "
                         "turn to ours",
                         failure);
    }

    void auto_center() {
        if (!matches(AUTO_CENTER)) {
            log_run_line(log, "MOUSE vehicle camera auto-center not hooked ({}): the game's auto-center stays",
                         "the auto-center update is not the supported build's");
            return;
        }
        // Stored only after the code check has passed, and before the site is hooked.
        REDIRECT_BASES.auto_center.store(image, std::memory_order_release);
        aim_replacement(Replacement::HoldVehicleCamera, image);
        HookSite sites[] = {site(Replacement::HoldVehicleCamera, AUTO_CENTER_SITE.site, AUTO_CENTER_SITE.stock)};
        Result<CallSitesHooked> done = hook_call_sites(image, image_size, sites);
        if (!done.ok())
            log_run_line(log, "MOUSE vehicle camera auto-center not hooked ({}): the game's auto-center stays",
                         done.error().text());
        else if (done.value().taken_over > 0)
            log_run_line(log,
                         "MOUSE vehicle camera auto-center hooked; another mod's hook on it taken over ([mouse] "
                         "vehicle_auto_center)");
        else
            log_run_line(log, "MOUSE vehicle camera auto-center hooked ([mouse] vehicle_auto_center)");
    }
};

}  // namespace

// Runs the groups in a fixed order, with summary() straight after the four whose flags it prints.
// The last two initialisers start the result and the failure list empty.
HookGroupsResult install_hook_groups(std::uint64_t image, RunLog& log) {
    Installer installer{image, game_image_size(image), log, {}, {}};
    installer.action_values();
    installer.pressed_bit();
    installer.pad();
    installer.input_update();
    installer.summary();
    installer.wheel_map();
    installer.map();
    installer.weapons();
    installer.menu();
    installer.native_look();
    installer.auto_center();
    // Set whatever the groups' outcome; nothing is installed here, the caller only receives the
    // function to call later.
    installer.result.install_key_filter = &install_host_key_filter;
    return installer.result;
}

}  // namespace mx::controls
