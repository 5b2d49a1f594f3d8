/*
 * Replaces the icons the game picks for minigame gauges, lock tool gauges and on-screen hints, and
 * the snap gun's mouse flag. The extern "C" functions at the end receive the raw register values
 * and pass them to the rewrite functions. The gauge paths turn game data into a token, resolve it
 * to an icon under the keycap state lock, and fall back to the game's own value or its remapped
 * icon. The hint path draws nothing itself: it asks the game to rebuild a hint, with a small
 * registry limiting how often. Gauge calls also publish lock tool and trigger prompt records
 * through PROMPT_HINTS.
 */
#include "runtime/keycaps/hint_gauge_icons.h"

#include <algorithm>

#include "base/format.h"
#include "base/spin_lock.h"
#include "base/vec.h"
#include "controls/config/actions.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/ui_functions.h"
#include "host/game/game_image.h"
#include "host/game/game_memory.h"
#include "host/game/shim_kit.h"
#include "host/process/clock.h"
#include "host/process/log.h"
#include "host/win/win_api.h"
#include "host/win/win_fns.h"
#include "runtime/keycaps/action_names.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/log_once.h"
#include "runtime/keycaps/lookup.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"
#include "runtime/keycaps/state_hold.h"
#include "runtime/keycaps/tokens.h"

namespace mx::keycaps {

namespace {

using controls::PROMPT_HINTS;

constexpr KeyCode KEY_MOUSE1 = 0x01;
constexpr KeyCode KEY_MOUSE2 = 0x02;
// Gauge sources are compared by their low 24 bits, so 0x12000005 and 0x00000005 count as the same
// source.
constexpr std::uint32_t SOURCE_MASK = 0xFFFFFF;

struct DrillRow {
    std::string_view mine, other;
    KeyCode key;
    std::uint32_t icon;
};
// A row applies only when this side's name, the other side's name and the bound key all agree:
// SCRIPT_LT opposite SCRIPT_RT, on KEY_MOUSE1, gives 2007.
constexpr DrillRow DRILL_ROWS[] = {
    {"SCRIPT_LT", "SCRIPT_RT", KEY_MOUSE2, 2005},
    {"SCRIPT_LT", "SCRIPT_RT", KEY_MOUSE1, 2007},
    {"SCRIPT_RT", "SCRIPT_LT", KEY_MOUSE2, 2008},
    {"SCRIPT_RT", "SCRIPT_LT", KEY_MOUSE1, 2006},
};

// One entry per hint address. A last_mark_ms of 0 means not marked yet, and text_hash tells when
// the same address shows a different text.
struct HintMark {
    std::uint64_t hint = 0;
    std::uint64_t text_hash = 0;
    std::uint64_t last_mark_ms = 0;
    std::uint32_t marks = 0;
};
constinit SpinLock hint_mark_lock;
constinit FixedVec<HintMark, HINT_MARK_LIMIT> hint_marks;

bool controller_prompts() { return PROMPT_HINTS.controller_prompts.load(std::memory_order_relaxed) != 0; }

// The exact spelling matters, because record_lock_tool compares whole strings with
// LOCK_TOOL_TOKENS: eight lower-case hex digits, zero-padded, and a comma without a space between
// tokens.
void append_hash(String& out, std::uint32_t hash) {
    if (!out.empty()) out.append(",");
    out.append(format("INPUTHC_0x{:08x}", hash).view());
}

String result_text(const TokenResolution& r) { return r.found ? format("Some({})", r.icon) : String("None"); }

KeyAnswer state_or_any_key(const KeycapState& state, std::string_view action) {
    if (KeyAnswer a = find_state_key(state, state.state_name, action); a.found) return a;
    return find_any_state_key(state, action);
}

// Empty means no special drill picture applies, and the caller then resolves the token the
// ordinary way. The name must be one of the pressure actions, with the pressure key option on and
// drill gauges reported.
std::optional<std::uint32_t> drill_icon(const KeycapState& state, std::string_view name, std::string_view other) {
    const config::Config& config = state.config;
    if (!config.options.pressure_key || PROMPT_HINTS.drill_gauges.load(std::memory_order_relaxed) == 0) return {};
    if (!config::contains_name(config.pressure_actions, name)) return {};
    const KeyAnswer key = state_or_any_key(state, name);
    if (!key.found) return {};
    for (const DrillRow& row : DRILL_ROWS)
        if (row.mine == name && row.other == other && row.key == key.key) return row.icon;
    return {};
}

// The side indexes the arrays directly, so the caller must have checked that it is 0 or 1. A
// record is cleared only by the gauge that set it; otherwise another gauge drawn in the same
// period would wipe the lock tool's record. A side without readable text counts as no match and
// clears it too.
void record_lock_tool(std::uint64_t gauge, std::uint32_t side, const std::optional<String>& mine) {
    SpinGuard guard(PROMPT_HINTS.lock_tool_lock);
    controls::LockToolGauge& record = PROMPT_HINTS.lock_tool_gauges[side];
    if (mine && mine->view() == LOCK_TOOL_TOKENS[side]) {
        record.seen = 1;
        record.gauge = gauge;
        record.tick = controls::FRAME_DRIVER.tick.load(std::memory_order_relaxed);
    } else if (record.seen == 1 && record.gauge == gauge) {
        record.seen = 0;
    }
}

// Without the clock function the time is 0, and a new entry in claim_mark then looks too recent to
// be marked.
std::uint64_t tick_ms() {
    auto ticks = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    return ticks != nullptr ? ticks() : 0;
}

// A hint on screen may be the only place the game shows a key cap: it
// follows a save as the prompts do, with the lock tried once, and lets go of
// it before the rebuild registry asks for the amount keys.
void follow_saved_settings() {
    KeycapStateHold lock(KeycapStateHold::TRY);
    if (KeycapState* state = lock.ready()) reload_keycap_settings(*state);
}

// The two flags together make up HINT_REBUILD_FLAGS, and rewrite_hint_icons leaves a hint alone
// while it carries either of them.
void mark_for_rebuild(std::uint64_t hint, HintRebuildFn rebuild) {
    rebuild(hint, 0x400);
    rebuild(hint, 0x200);
}

// The registry's answer: whether to mark the hint now (once a second at most).
bool claim_mark(std::uint64_t hint, std::uint64_t text_hash, std::uint64_t now, std::string_view text) {
    // A busy lock means no mark this time; a later hint update can ask again. There is no guard
    // object here, so every return below must unlock first.
    if (!hint_mark_lock.try_lock()) return false;
    // A full registry is emptied as a whole. The price is that hints still on screen lose their
    // timing and may be marked again sooner than a second later.
    if (hint_marks.size() >= HINT_MARK_LIMIT) hint_marks.clear();
    HintMark* entry = nullptr;
    for (HintMark& m : hint_marks)
        if (m.hint == hint) entry = &m;
    if (entry == nullptr) {
        hint_marks.push_back({hint, text_hash, 0, 0});
        entry = &hint_marks[hint_marks.size() - 1];
    }
    // New text at a known address starts over, so it does not have to wait out the previous text's
    // second.
    if (entry->text_hash != text_hash) *entry = {hint, text_hash, 0, 0};
    // With a mark at 5000 ms, a call at 5900 is refused and one at 6000 passes.
    if (now - entry->last_mark_ms < 1000) {
        hint_mark_lock.unlock();
        return false;
    }
    entry->last_mark_ms = now;
    // The count stops at its maximum instead of wrapping, so it cannot come back to 1 and log the
    // same entry again.
    if (entry->marks != UINT32_MAX) ++entry->marks;
    if (entry->marks == 1) log_line("keycaps: hint {} has no icons; marked for rebuild", text);
    hint_mark_lock.unlock();
    return true;
}

}  // namespace

// Each char goes through uint8_t first: where char is signed, a byte above 0x7F would otherwise be
// sign-extended and change the upper bits of the hash. Empty input returns the starting constant.
std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

// An empty string and no value differ: a known kind whose sources or action give no hash yields an
// empty string, as does an unreadable source table on first use. Callers treat only the missing
// value as having no token.
std::optional<String> gauge_token_text(std::uint64_t image, std::uint64_t gauge, std::uint32_t side) {
    const std::optional<GaugeEntry> entry = read_game<GaugeEntry>(gauge + GAUGE_ENTRIES[side & 1]);
    if (!entry) return std::nullopt;
    String out;
    switch (entry->kind) {
        case 1: {
            std::uint32_t table[config::ACTION_COUNT];
            bool table_read = false;
            // The count comes from game memory, so it is capped at the six slots the entry has.
            for (std::uint32_t i = 0; i < std::min<std::uint32_t>(entry->source_count, 6); ++i) {
                const std::uint32_t s = entry->sources[i];
                if ((s & 0xFFFF) == 0) continue;
                // The table is copied on the first usable source and reused for the others; an
                // entry with only empty sources never reads it.
                if (!table_read && !read_game_memory(image + GAUGE_SOURCE_TABLE, table, sizeof table)) return out;
                table_read = true;
                for (config::ActionIndex a = 0; a < config::ACTION_COUNT; ++a) {
                    // The first action with this source ends the search, even if it has no hash to
                    // append.
                    if ((table[a] & SOURCE_MASK) != (s & SOURCE_MASK)) continue;
                    if (const std::optional<config::ActionHash> h = action_hash_at(a)) append_hash(out, *h);
                    break;
                }
            }
            return out;
        }
        case 2: append_hash(out, entry->hash_a); return out;
        case 3: append_hash(out, entry->hash_b); return out;
        case 4:
            if (const std::optional<config::ActionHash> h = action_hash_at(entry->action)) append_hash(out, *h);
            return out;
        default: return std::nullopt;
    }
}

// The order of the exits matters. Controller prompts leave before any record is touched, a null
// gauge or a side above 1 leaves before the side is used as an index, and a gauge without text
// leaves only after the lock tool record was updated.
std::uint32_t rewrite_gauge_icons(std::uint64_t image, std::uint64_t gauge_plus_8, std::uint32_t side,
                                  std::uint32_t icon) {
    if (controller_prompts()) return controller_icon(icon);
    if (gauge_plus_8 == 0 || side >= 2) return remap_icon_type(icon);
    const std::uint64_t gauge = gauge_plus_8 - 8;
    const std::optional<String> mine = gauge_token_text(image, gauge, side);
    const std::optional<String> other = gauge_token_text(image, gauge, side ^ 1);
    record_lock_tool(gauge, side, mine);
    if (!mine) return remap_icon_type(icon);
    const std::optional<TokenName> name = name_of_token(mine->view());
    const std::optional<TokenName> other_name = other ? name_of_token(other->view()) : std::nullopt;
    // Either trigger on this side refreshes the time, whether or not an icon is found for it
    // later.
    if (name && (name->view() == "SCRIPT_LT" || name->view() == "SCRIPT_RT"))
        PROMPT_HINTS.trigger_prompt_ms.store(now_ms(), std::memory_order_relaxed);
    TokenResolution r;
    {
        // The lock covers only the reload and the lookup; the scope ends before the log text is
        // built.
        KeycapStateHold lock(KeycapStateHold::WAIT);
        KeycapState* state = lock.ready();
        if (state == nullptr) return remap_icon_type(icon);
        reload_keycap_settings(*state);
        // A token without a name can only match a special icon. A named one tries the drill
        // pictures first, since the general lookup would not take the other side into account.
        if (!name) {
            if (const std::optional<std::uint32_t> special = special_token_icon(mine->view())) r = {true, *special};
        } else if (const std::optional<std::uint32_t> drill =
                       drill_icon(*state, name->view(), other_name ? other_name->view() : std::string_view())) {
            r = {true, *drill};
        } else {
            r = resolve_prompt_token(*state, name->view(), mine->view(), PROMPT_HINTS, pool_ticks_now());
        }
    }
    const std::string_view shown = name ? name->view() : std::string_view("-");
    const String result = result_text(r);
    log_keycap_once(format("gauge {} {} {}", side, mine->view(), result.view()).view(), [&] {
        log_line("keycaps: gauge {} asks for {} ({}): the game's icon {} -> {}", side, mine->view(), shown, icon,
                 result.view());
    });
    return r.found ? r.icon : remap_icon_type(icon);
}

// A single icon is remapped in place. For any other count the action itself is resolved: if the
// game found 2 icons and a key is known, the first slot is overwritten, the second stays as it
// was, and the answer is 1. If the lookup fails, both the array and the count are left alone.
std::int32_t rewrite_lock_tool_gauges(std::uint32_t action, std::uint64_t icons, std::int32_t n) {
    if (icons == 0 || controller_prompts()) return n;
    if (n == 1) {
        const std::optional<std::uint32_t> first = read_game<std::uint32_t>(icons);
        if (first) controls::write_game_field(icons, remap_icon_type(*first));
        return 1;
    }
    const std::optional<config::ActionHash> hash = action_hash_at(action);
    if (!hash) return n;
    const std::optional<TokenName> name = name_of_hash(*hash);
    if (!name) return n;
    TokenResolution r;
    {
        KeycapStateHold lock(KeycapStateHold::WAIT);
        KeycapState* state = lock.ready();
        if (state == nullptr) return n;
        reload_keycap_settings(*state);
        // Only the action's name is known here, so the full token text that the resolver also
        // takes is put together from it.
        const String token = format("INPUT_{}", name->view());
        r = resolve_prompt_token(*state, name->view(), token.view(), PROMPT_HINTS, pool_ticks_now());
    }
    const String result = result_text(r);
    log_keycap_once(format("lock tool {} {}", name->view(), result.view()).view(), [&] {
        log_line("keycaps: lock tool gauge for {}: the game found {} icons -> {}", name->view(), n, result.view());
    });
    if (!r.found) return n;
    // The game's array holds at least the one icon it asked for.
    if (read_game<std::uint32_t>(icons)) controls::write_game_field(icons, r.icon);
    return 1;
}

// This can switch the flag on but never off: without a ready state the given value comes back.
bool force_snap_gun_mouse_picture(bool mouse) {
    if (controller_prompts()) return mouse;
    KeycapStateHold lock(KeycapStateHold::WAIT);
    return lock.ready() != nullptr ? true : mouse;
}

// There are two reasons to rebuild: a hint whose keys may have changed although it has icons, and
// a hint that came out without any. Settings are followed first, because the freshness check and
// the rebuild decision below depend on them.
void rewrite_hint_icons(std::uint64_t hint, HintRebuildFn rebuild) {
    if (hint == 0 || controller_prompts()) return;
    follow_saved_settings();
    const std::optional<std::uint32_t> flags = read_game<std::uint32_t>(hint + HINT_FLAGS);
    const std::optional<std::uint32_t> count = read_game<std::uint32_t>(hint + HINT_ICON_COUNT);
    if (!flags || !count) return;
    const bool has_icons = (*flags & HINT_HAS_ICONS) != 0 || *count != 0;
    const std::uint64_t now = tick_ms();
    const std::uint32_t menu_hints = PROMPT_HINTS.menu_hints.load(std::memory_order_relaxed);
    const std::uint64_t dynamic_ms = dynamic_hints_ms.load(std::memory_order_relaxed);
    // While none of these sources of change is active, a hint that has icons is dismissed before
    // its text is read. A dynamic time later than now counts as zero elapsed instead of wrapping
    // to a huge age.
    const bool special = PROMPT_HINTS.amount_follow_move.load(std::memory_order_relaxed) != 0 ||
                         (menu_hints & controls::MENU_HINT_TABS) != 0 || menu_hints > 3 ||
                         (dynamic_ms != 0 && (now > dynamic_ms ? now - dynamic_ms : 0) < DYNAMIC_HINT_TIMEOUT_MS) ||
                         keycap_settings_fresh(now);
    if ((*flags & HINT_REBUILD_FLAGS) != 0) return;
    if (!special && has_icons) return;
    const std::optional<std::uint64_t> text_at = read_game<std::uint64_t>(hint + HINT_TEXT);
    if (!text_at || !plausible_game_pointer(*text_at, 1, LOWEST_GAME_ADDRESS, HIGHEST_GAME_ADDRESS + 1)) return;
    // Page by page, so a stale pointer near the end of a readable region
    // leaves the hint alone instead of reading into the next page.
    const std::optional<TokenText> text = read_token_text(*text_at);
    if (!text) return;
    const std::uint64_t text_hash = fnv1a64(text->view());
    // A no from this check does not end the matter: a hint without icons still goes on to the
    // rate-limited path below.
    if (special && needs_hint_rebuild(hint, text->view(), text_hash, now)) {
        mark_for_rebuild(hint, rebuild);
        return;
    }
    if (has_icons) return;
    const std::string_view bare = strip_tildes(text->view());
    // Only text that starts with INPUT once the tildes are stripped is marked, which admits both
    // INPUT_ and INPUTHC_ tokens. Plain text has no icons to wait for and would otherwise be
    // marked again every second.
    if (bare.size() < 5 || !bare.starts_with("INPUT")) return;
    if (claim_mark(hint, text_hash, now, text->view())) mark_for_rebuild(hint, rebuild);
}

void reset_hint_marks_for_test() {
    SpinGuard guard(hint_mark_lock);
    hint_marks.clear();
}

}  // namespace mx::keycaps

// The shims' C++ side.
extern "C" {

using GameHintRebuild = void(MX_GAME_CALL*)(std::uint64_t hint, std::uint32_t flag);

// Wraps the game's calling convention in a plain HintRebuildFn, so rewrite_hint_icons does not
// depend on where the game's function lies.
static void game_hint_rebuild(std::uint64_t hint, std::uint32_t flag) {
    const auto fn =
        mx::controls::game_function<GameHintRebuild>(mx::game_image_base(), mx::keycaps::HINT_REBUILD_FUNCTION);
    fn(hint, flag);
}

// The stock function's result travels through unchanged, as this call only adds work after it.
std::uint64_t MX_GAME_CALL mx_keycaps_hint_icons(std::uint64_t hint, std::uint64_t, std::uint64_t, std::uint64_t,
                                                 std::uint64_t result) {
    mx::keycaps::rewrite_hint_icons(hint, &game_hint_rebuild);
    return result;
}

// The casts drop the upper register halves, which the Windows x64 convention leaves undefined for
// 32-bit arguments.
std::uint64_t MX_GAME_CALL mx_keycaps_gauge_icon(std::uint64_t gauge_plus_8, std::uint64_t side, std::uint64_t icon,
                                                 std::uint64_t) {
    return mx::keycaps::rewrite_gauge_icons(mx::game_image_base(), gauge_plus_8, static_cast<std::uint32_t>(side),
                                            static_cast<std::uint32_t>(icon));
}

// The count passes through 32 bits both ways, so a negative one survives: -1 arrives as 0xFFFFFFFF
// in the low half and goes back as the same low half with zeros above.
std::uint64_t MX_GAME_CALL mx_keycaps_lock_tool(std::uint64_t action, std::uint64_t icons, std::uint64_t,
                                                std::uint64_t, std::uint64_t result) {
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
    return static_cast<std::uint32_t>(
        mx::keycaps::rewrite_lock_tool_gauges(static_cast<std::uint32_t>(action), icons, n));
}

std::uint64_t MX_GAME_CALL mx_keycaps_snap_gun(std::uint64_t, std::uint64_t mouse, std::uint64_t, std::uint64_t) {
    // The flag is a bool in DL. Unless it is switched on, the register goes
    // back as it came: "unchanged" means every bit.
    const bool given = (mouse & 0xFF) != 0;
    // With mouse at 0xAB00 the low byte is 0: the result is 1 if the picture is forced, else
    // 0xAB00 again. A flag already set returns the register untouched.
    return mx::keycaps::force_snap_gun_mouse_picture(given) && !given ? 1 : mouse;
}

}  // extern "C"
