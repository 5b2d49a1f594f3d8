/*
 * Points the game's prompt code at the key-cap replacements and builds the state they read.
 * set_up_keycaps fills a local KeycapState, moves it into the shared slot under keycap_state_lock,
 * and only then has install_keycap_redirects patch the game. Most rows go through hook_row, which
 * rewrites call instructions; the icon source is a function pointer in a slot, and the gauge icons
 * pair a call with a jump. A row that fails is logged and leaves the rest to be tried.
 */
#include "runtime/keycaps/setup.h"

#include <span>
#include <string_view>

#include "base/spin_lock.h"
#include "controls/config/grammar.h"
#include "host/game/game_memory.h"
#include "host/game/game_slot.h"
#include "host/process/log.h"
#include "host/game/patching.h"
#include "host/win/pe.h"
#include "runtime/keycaps/library.h"
#include "runtime/keycaps/redirects.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {
namespace {

// Offsets from the image base: the call instructions to rewrite and the function they are expected
// to reach.
struct CallRow {
    std::uint32_t first_site;
    std::uint32_t second_site;  // 0: a row of one site
    std::uint32_t stock;
};
constexpr CallRow PROMPT_ICONS = {0x1BE3FC7, 0, 0x2A52D80};
constexpr CallRow TOKEN_RESOLVER = {0x1BE3E06, 0x1BE4755, 0x5B6C900};
constexpr CallRow HINT_UPDATE = {0x58C95A6, 0, 0x591980};
constexpr CallRow BUTTON_ICONS = {0x1B4E61F, 0x1B4E791, 0x1B4E7C0};
constexpr CallRow LOCK_TOOL_GAUGES = {0x2272103, 0x227220E, 0x22D97D0};
constexpr CallRow SNAP_GUN_PICTURE = {0x36E9084, 0, 0x22720E0};
constexpr std::uint32_t GAUGE_CALL_SITE = 0x5727186;
constexpr std::uint32_t GAUGE_JUMP_SITE = 0x57271AA;
constexpr std::uint32_t GAUGE_ICONS = 0x5727260;

std::string_view outcome(bool redirected) { return redirected ? "redirected" : "NOT redirected"; }

// The replacement may run as soon as its site is rewritten and calls the stock function through
// this word, so each hook function aims first and patches second.
void aim(const KeycapReplacement& r, std::uint64_t stock) {
    if (r.stock != nullptr) r.stock->store(stock, std::memory_order_release);
}

// The second site is tried only when the first was redirected; the row counts
// when both were (a first site redirected alone stays so).
bool hook_row(std::uintptr_t image, const CallRow& row, const KeycapReplacement& r) {
    if (r.entry == 0) return false;
    aim(r, image + row.stock);
    if (!hook_call_site(image, row.first_site, row.stock, r.entry)) return false;
    if (row.second_site == 0) return true;
    // On failure here the row reads "NOT redirected" although the first site already enters the
    // replacement; that call still works because the stock address was stored above.
    return hook_call_site(image, row.second_site, row.stock, r.entry);
}

bool hook_icon_source(std::uintptr_t image, const KeycapReplacement& r) {
    if (r.entry == 0) return false;
    const std::uint64_t slot = image + ICON_SOURCE_SLOT;
    // An unreadable slot reads as 0 and fails the comparison below. With the image at 0x140000000
    // the slot must hold 0x141D87150; another value is logged and kept.
    const std::uint64_t held = read_game<std::uint64_t>(slot).value_or(0);
    if (held != image + ICON_SOURCE_STOCK) {
        log_line("hook: icon source slot holds {:#x}, not the stock function; left alone", held);
        return false;
    }
    aim(r, held);
    return write_game_slot(static_cast<std::uintptr_t>(slot), r.entry);
}

bool hook_gauge_icons(std::uintptr_t image, const KeycapReplacement& r) {
    if (r.entry == 0) return false;
    aim(r, image + GAUGE_ICONS);
    // SizeOfImage from the PE headers: 24 bytes of signature and file header, then 56 into the
    // optional header. A null image gives 0 without touching the headers.
    const std::uint64_t image_size = image != 0 ? pe::read_at<std::uint32_t>(pe::nt_headers(image) + 24 + 56) : 0;
    const HookSite call[] = {{r.entry, GAUGE_CALL_SITE, GAUGE_ICONS}};
    const HookSite jump[] = {{r.entry, GAUGE_JUMP_SITE, GAUGE_ICONS}};
    // Both sites go in one request, the call and the jump in separate lists, each with the same
    // entry and the same expected target.
    Result<BranchSitesHooked> hooked = hook_branch_sites(image, image_size, call, jump);
    if (!hooked) {
        log_line("hook: gauge icons: {}", hooked.error().text());
        return false;
    }
    return true;
}

}  // namespace

KeycapReplacements shipped_keycap_replacements() {
    // Each entry must be paired with its own stock word: a crossed pair would make one redirect
    // call another's stock function.
    KeycapReplacements r;
    r.ui_file_lookup = {reinterpret_cast<std::uintptr_t>(&redirect_ui_file_lookup), &redirect_ui_file_lookup_stock};
    r.prompt_icons = {reinterpret_cast<std::uintptr_t>(&redirect_prompt_icons), &redirect_prompt_icons_stock};
    r.token_icons = {reinterpret_cast<std::uintptr_t>(&redirect_token_icons), &redirect_token_icons_stock};
    r.icon_source = {reinterpret_cast<std::uintptr_t>(&redirect_icon_source), &redirect_icon_source_stock};
    r.hint_icons = {reinterpret_cast<std::uintptr_t>(&redirect_hint_icons), &redirect_hint_icons_stock};
    r.button_icons = {reinterpret_cast<std::uintptr_t>(&redirect_button_icons), &redirect_button_icons_stock};
    r.lock_tool_gauges = {reinterpret_cast<std::uintptr_t>(&redirect_lock_tool_gauges),
                          &redirect_lock_tool_gauges_stock};
    r.snap_gun_picture = {reinterpret_cast<std::uintptr_t>(&redirect_snap_gun_picture),
                          &redirect_snap_gun_picture_stock};
    r.gauge_icons = {reinterpret_cast<std::uintptr_t>(&redirect_gauge_icons), &redirect_gauge_icons_stock};
    return r;
}

void install_keycap_redirects(std::uintptr_t image, const KeycapReplacements& r) {
    const CallRow lookup = {UI_FILE_LOOKUP_SITE, 0, UI_FILE_LOOKUP};
    const bool ui_file_lookup = hook_row(image, lookup, r.ui_file_lookup);
    const bool prompt_icons = hook_row(image, PROMPT_ICONS, r.prompt_icons);
    const bool token_resolver = hook_row(image, TOKEN_RESOLVER, r.token_icons);
    const bool icon_source = hook_icon_source(image, r.icon_source);
    const bool hint_update = hook_row(image, HINT_UPDATE, r.hint_icons);
    const bool button_icons = hook_row(image, BUTTON_ICONS, r.button_icons);
    const bool lock_tool = hook_row(image, LOCK_TOOL_GAUGES, r.lock_tool_gauges);
    const bool snap_gun = hook_row(image, SNAP_GUN_PICTURE, r.snap_gun_picture);
    log_line("hooks: lock tool gauges {}, snap gun's mouse picture {}", outcome(lock_tool), outcome(snap_gun));
    const bool gauge_icons = hook_gauge_icons(image, r.gauge_icons);
    log_line("hooks: UI file lookup {}, prompt icons {}, token resolver {}, icon source {}, hint update {}, "
             "button icons {}, gauge icons {}",
             outcome(ui_file_lookup), outcome(prompt_icons), outcome(token_resolver), outcome(icon_source),
             outcome(hint_update), outcome(button_icons), outcome(gauge_icons));
}

void set_up_keycaps(std::uintptr_t image, const KeycapReplacements& replacements) {
    KeycapState state;
    // An empty text gives a complete config to start from, before the settings are read.
    state.config = config::parse_config("").config;
    state.key_caps = make_key_caps();
    load_icon_library(state);
    reload_keycap_settings(state);
    compute_icon_remap(state);
    // This has to come before the move below, since the watcher takes its starting time and key
    // caps from this state.
    watch_keycap_settings(state);
    {
        // The guard's scope ends before the redirects go in, so none of them meets the lock held
        // by this set-up.
        SpinGuard guard(keycap_state_lock);
        publish_keycap_state(std::move(state));
    }
    install_keycap_redirects(image, replacements);
}

}  // namespace mx::keycaps
