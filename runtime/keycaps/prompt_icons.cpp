/*
 * Replaces the icons the game chose for its prompts with those of the player's bound keys, or with
 * pad glyphs when controller prompts are on. The list paths read the game's list into a local
 * copy, change the copy and write it back only when it differs; the button path maps a single icon
 * number. Bindings and state icons are looked up under the key-cap lock, which is only tried: when
 * it is busy, those lookups are skipped and the game's own answer mostly stands. Settings are
 * reloaded before the lookups, so a saved change shows at the next prompt. The extern "C"
 * functions at the end unpack the shims' integers and carry the saved icons from the prompt's
 * before step to its after step.
 */
#include "runtime/keycaps/prompt_icons.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "base/text.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/ui_functions.h"
#include "host/game/game_memory.h"
#include "host/game/shim_kit.h"
#include "host/process/clock.h"
#include "host/process/log.h"
#include "runtime/keycaps/amount_keys.h"
#include "runtime/keycaps/log_once.h"
#include "runtime/keycaps/lookup.h"
#include "runtime/keycaps/movement.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/state.h"
#include "runtime/keycaps/state_hold.h"
#include "runtime/keycaps/tokens.h"

namespace mx::keycaps {

constinit std::atomic<std::uint32_t> prompt_log_count{0};
constinit std::atomic<std::uint32_t> button_log_count{0};

namespace {

constexpr std::uint64_t PAGE_SIZE = 0x1000;
constexpr KeyCode KEY_W = 0x57;
constexpr KeyCode KEY_Z = 0x5A;

using controls::PROMPT_HINTS;

bool controller_prompts() { return PROMPT_HINTS.controller_prompts.load(std::memory_order_relaxed) != 0; }

// The count comes from game memory and may exceed the array, so it is cut to the six slots before
// it serves as a length.
std::uint32_t used(const GameIconList& list) { return std::min<std::uint32_t>(list.count, 6); }

void remap_pass(GameIconList& list, std::uint32_t n) {
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(n, 6); ++i) list.icons[i] = remap_icon_type(list.icons[i]);
}

// Slots past the new count keep their old values. Nothing checks the length here, so callers must
// pass at most six icons; they pass one or two.
void set_icons(GameIconList& list, std::initializer_list<std::uint32_t> icons) {
    std::uint32_t i = 0;
    for (std::uint32_t icon : icons) list.icons[i++] = icon;
    list.count = i;
    list.tag = ICON_LIST_TAG;
}

std::optional<GameIconList> read_list(std::uint64_t address) { return read_game<GameIconList>(address); }

// Written back only where something changed: the list is the game's.
void write_list(std::uint64_t address, const GameIconList& before, const GameIconList& after) {
    // The struct is eight 32-bit fields without padding, so comparing bytes compares exactly the
    // icons, count and tag.
    if (std::memcmp(&before, &after, sizeof after) != 0) controls::write_game_field(address, after);
}

void note_trigger(std::string_view name) {
    if (name == "SCRIPT_LT" || name == "SCRIPT_RT")
        PROMPT_HINTS.trigger_prompt_ms.store(now_ms(), std::memory_order_relaxed);
}

TokenResolution resolve(KeycapState& state, std::string_view name, std::string_view token) {
    return resolve_prompt_token(state, name, token, PROMPT_HINTS, pool_ticks_now());
}

std::string_view bool_text(bool b) { return b ? "true" : "false"; }

// The game's list as it came, the copy the redirect changes, and the token.
struct ListCall {
    // Stays untouched, because write_list compares the changed copy with it.
    GameIconList game;
    GameIconList list;
    // Empty for a zero token or an unreadable text; the callers then still remap the movement
    // icons.
    std::optional<TokenText> text;
};

// None when there is nothing to do: no list, controller prompts, or a list
// that cannot be read.
std::optional<ListCall> open_list(std::uint64_t token, std::uint64_t list_address) {
    if (list_address == 0 || controller_prompts()) return std::nullopt;
    const std::optional<GameIconList> game = read_list(list_address);
    if (!game) return std::nullopt;
    ListCall call{*game, *game, std::nullopt};
    if (token != 0) call.text = read_token_text(token);
    return call;
}

// A named token under the lock, tried once: the menu axes' key pair, else
// the token's resolution. Nothing present when the lock is busy or the
// state not ready; the lock is free again on return.
struct NamedAnswer {
    // At most one of the two is filled. Callers test the pair first, so it wins over a resolution.
    IconPair pair;
    TokenResolution resolution;
};
NamedAnswer answer_named(std::string_view name, std::string_view token) {
    KeycapStateHold lock(KeycapStateHold::TRY);
    KeycapState* state = lock.ready();
    if (state == nullptr) return {};
    // The reload may let the lock go and take it again, so nothing read from the state before this
    // call may be kept across it.
    reload_keycap_settings(*state);
    if (const IconPair pair = axis_key_pair(*state, name); pair.present != 0) return {pair, {}};
    return {{}, resolve(*state, name, token)};
}

}  // namespace

// Both pad sets cover the types in the first test, so 12 becomes 3012 or 4012. The types in the
// second test exist only in the PlayStation set: 4 becomes 4004 there and stays 4 otherwise. A
// type in neither test comes back unchanged.
std::uint32_t pad_glyph_icon(std::uint32_t t, bool playstation) {
    const std::uint32_t base = playstation ? PLAYSTATION_GLYPH_BASE : XBOX_GLYPH_BASE;
    if ((t >= 12 && t <= 15) || (t >= 17 && t <= 24) || (t >= 26 && t <= 29) || t == 58 || t == 59) return base + t;
    if (playstation && ((t >= 4 && t <= 11) || t == 16 || t == 25 || (t >= 30 && t <= 39)))
        return PLAYSTATION_GLYPH_BASE + t;
    return t;
}

std::uint32_t controller_icon(std::uint32_t type) {
    if (pad_glyphs.load(std::memory_order_relaxed) == 0) return type;
    return pad_glyph_icon(type, PROMPT_HINTS.playstation_pad.load(std::memory_order_relaxed) != 0);
}

String icon_list_text(std::span<const std::uint32_t> icons) {
    String out("[");
    for (std::size_t i = 0; i < icons.size(); ++i) {
        if (i != 0) out.append(", ");
        out.append(format("{}", icons[i]).view());
    }
    out.append("]");
    return out;
}

// Bytes past the limit are dropped. A cut through the middle of a multi-byte character makes the
// text invalid UTF-8, and view() then returns the repaired copy in lossy_.
TokenText::TokenText(std::string_view raw) : size_(std::min(raw.size(), LIMIT)) {
    std::memcpy(raw_, raw.data(), size_);
    if (!is_valid_utf8(std::string_view(raw_, size_))) lossy_ = utf8_lossy(std::string_view(raw_, size_));
}

std::optional<TokenText> read_token_text(std::uint64_t address) {
    char bytes[TokenText::LIMIT];
    std::size_t len = 0;
    // Page by page: a text that ends just before an unreadable page must not
    // make the read run into it.
    while (len < TokenText::LIMIT) {
        const std::uint64_t at = address + len;
        // The piece ends at the page border or at the limit, whichever comes first. At page offset
        // 0xFD0 the first piece is 48 bytes and the second is the other 48 from the next page. A
        // piece is at least one byte, so the loop moves on.
        const std::size_t piece = std::min<std::uint64_t>(TokenText::LIMIT - len, PAGE_SIZE - at % PAGE_SIZE);
        // No NUL was found in the earlier pieces, so a failed read here means the end of the text
        // is unknown and the part already read is dropped.
        if (!read_game_memory(at, bytes + len, piece)) return std::nullopt;
        const void* nul = std::memchr(bytes + len, 0, piece);
        if (nul != nullptr) {
            // Counted from the start of the buffer, not of this piece, so the earlier pieces are
            // included.
            len = static_cast<std::size_t>(static_cast<const char*>(nul) - bytes);
            return std::optional<TokenText>(std::in_place, std::string_view(bytes, len));
        }
        len += piece;
    }
    return std::optional<TokenText>(std::in_place, std::string_view(bytes, len));
}

// A menu axis pair replaces the whole list and turns the result true. A resolved key fills an
// empty or failed list, and otherwise replaces the game's icons slot by slot. A token without a
// name gets a special icon only where the game found none, apart from the amount screen's key
// pair, which always replaces the list.
bool rewrite_token_icons(std::uint64_t token, std::uint64_t list_address, bool result) {
    std::optional<ListCall> call = open_list(token, list_address);
    if (!call) return result;
    GameIconList& list = call->list;
    if (call->text) {
        // A view into call, which must stay alive and unchanged while token_text is in use.
        const std::string_view token_text = call->text->view();
        if (const std::optional<TokenName> name = name_of_token(token_text)) {
            // Noted before the lock is tried, so a busy lock doesn't lose the time of the trigger
            // prompt.
            note_trigger(name->view());
            const NamedAnswer answer = answer_named(name->view(), token_text);
            const TokenResolution& r = answer.resolution;
            {
                if (answer.pair.present != 0) {
                    set_icons(list, {answer.pair.first, answer.pair.second});
                    result = true;
                } else {
                    if (r.found) {
                        const std::uint32_t n = used(list);
                        // The reel hint may hold two tokens and so two icons; a single scroll icon
                        // stands for the whole group, so the list is replaced instead of filled
                        // slot by slot.
                        if (!result || list.count == 0 ||
                            (r.icon == ICON_SCROLL && is_fishing_reel_hint(token_text))) {
                            set_icons(list, {r.icon});
                            result = true;
                        } else if (list.count == 1) {
                            // Only the icon changes; the game's count and tag stay as they came.
                            list.icons[0] = r.icon;
                        } else {
                            // Equal icons, such as [12, 12], are one button repeated, so each slot
                            // can take the resolved icon. Different icons are different buttons,
                            // and one key can't stand for them all.
                            const bool equal =
                                std::all_of(list.icons, list.icons + n, [&](std::uint32_t i) { return i == list.icons[0]; });
                            // Taken before the fill, which overwrites the icons that the log line
                            // has to show.
                            const String given = icon_list_text({list.icons, n});
                            if (equal) std::fill(list.icons, list.icons + n, r.icon);
                            log_keycap_once(format("resolver {} {}", token_text, list.count).view(), [&] {
                                if (equal)
                                    log_line("keycaps: token {} ({}): {} icons {} -> {} each", token_text, name->view(),
                                             list.count, given.view(), r.icon);
                                else
                                    log_line("keycaps: token {} ({}): {} icons {}, different buttons: left as they are",
                                             token_text, name->view(), list.count, given.view());
                            });
                        }
                    }
                }
            }
        } else {
            const std::optional<std::uint32_t> special = special_token_icon(token_text);
            IconPair pair;
            // The amount screen has two keys, so its special icon is first looked up as a pair.
            // Without a pair it is handled like the other special icons below.
            if (special == ICON_AMOUNT_KEYS) pair = amount_screen_keys();
            if (pair.present != 0) {
                set_icons(list, {pair.first, pair.second});
                result = true;
            } else if (special && !(result && list.count != 0)) {
                // Kept for the log line, since result is set to true only after it.
                const bool stock = result;
                set_icons(list, {*special});
                log_token_once(token_text, "resolver", format("{}; given group icon {}", bool_text(stock), *special));
                result = true;
            } else {
                log_token_once(token_text, "resolver",
                               format("{}, icons {}", bool_text(result), icon_list_text({list.icons, used(list)}).view()));
            }
        }
    }
    // Runs last and for every path above, even when the token could not be read. The ids it stores
    // are not movement types themselves, so a second pass over the same list would change nothing
    // more.
    remap_pass(list, list.count);
    write_list(list_address, call->game, list);
    return result;
}

// Here the answer is the icon count n, which must be kept in step with what set_icons writes.
// Unlike rewrite_token_icons, a resolved key replaces the game's icons whatever their number, so
// three different icons become one and n becomes 1.
std::int32_t rewrite_icon_source(std::uint64_t token, std::uint64_t list_address, std::int32_t n) {
    std::optional<ListCall> call = open_list(token, list_address);
    if (!call) return n;
    GameIconList& list = call->list;
    if (call->text) {
        const std::string_view token_text = call->text->view();
        if (const std::optional<TokenName> name = name_of_token(token_text)) {
            const NamedAnswer answer = answer_named(name->view(), token_text);
            const TokenResolution& r = answer.resolution;
            {
                if (answer.pair.present != 0) {
                    set_icons(list, {answer.pair.first, answer.pair.second});
                    n = 2;
                } else {
                    if (r.found) {
                        if (n > 0) {
                            // n is the stock function's answer and may exceed the six slots, so
                            // the span is cut to them.
                            const String given =
                                icon_list_text({list.icons, std::min<std::uint32_t>(static_cast<std::uint32_t>(n), 6)});
                            log_keycap_once(format("source {}", token_text).view(), [&] {
                                log_line("keycaps: icon source {} ({}): the game's icons {} -> {}", token_text,
                                         name->view(), given.view(), r.icon);
                            });
                        }
                        set_icons(list, {r.icon});
                        n = 1;
                    }
                }
            }
        } else {
            // As in the token resolver, a special icon only fills a gap: with n above 0 the game's
            // icons stay, unless the amount screen gives a key pair.
            const std::optional<std::uint32_t> special = special_token_icon(token_text);
            IconPair pair;
            if (special == ICON_AMOUNT_KEYS) pair = amount_screen_keys();
            if (pair.present != 0) {
                set_icons(list, {pair.first, pair.second});
                n = 2;
            } else if (n > 0) {
            } else if (special) {
                set_icons(list, {*special});
                log_token_once(token_text, "icon source", format("{} icons; given group icon {}", n, *special));
                n = 1;
            } else {
                log_token_once(token_text, "icon source", format("{} icons", n));
            }
        }
    }
    // A negative n cast to unsigned would turn into a huge count and make the pass cover all six
    // slots, hence the test first.
    if (n > 0) remap_pass(list, static_cast<std::uint32_t>(n));
    write_list(list_address, call->game, list);
    return n;
}

// True means that saved holds the icons to put back, not that the list was changed. On false the
// contents of saved must be ignored, since they may already be filled when the lock turns out to
// be busy.
bool rewrite_prompt_icons_before(std::uint64_t list_address, SavedIcons& saved) {
    if (list_address == 0) return false;
    const std::optional<GameIconList> game = read_list(list_address);
    if (!game) return false;
    GameIconList list = *game;
    const std::uint32_t n = used(list);
    std::copy(list.icons, list.icons + n, saved.icons);
    saved.count = n;
    if (controller_prompts()) {
        if (n > 0 && pad_glyphs.load(std::memory_order_relaxed) != 0)
            for (std::uint32_t i = 0; i < n; ++i) list.icons[i] = controller_icon(list.icons[i]);
    } else {
        KeycapStateHold lock(KeycapStateHold::TRY);
        // Only the lock is required here. When it is held but there is no state yet, the list
        // stays as it is and the answer is still true; the after step then finds nothing to change
        // unless the icons changed meanwhile.
        if (!lock.held()) return false;
        if (KeycapState* state = KEYCAP_STATE.state) {
            reload_keycap_settings(*state);
            for (std::uint32_t i = 0; i < n; ++i) {
                // The movement remap is the fallback. An entry of state_icons for the same game
                // type overrides it, and the first such entry counts.
                std::uint32_t icon = remap_icon_type(list.icons[i]);
                for (const StateIcon& s : state->state_icons) {
                    if (s.type == list.icons[i]) {
                        icon = s.icon;
                        break;
                    }
                }
                list.icons[i] = icon;
            }
            // The counter goes on past the limit, so only the first 200 prompts that get here are
            // logged.
            if (prompt_log_count.fetch_add(1, std::memory_order_relaxed) < PROMPT_LOG_LIMIT)
                log_line("keycaps: prompt ({}) icons {} -> {}", state->state_name,
                         icon_list_text({saved.icons, n}).view(), icon_list_text({list.icons, n}).view());
        }
    }
    write_list(list_address, *game, list);
    return true;
}

// Reads the list afresh, because the stock function ran in between. Only the saved slots are put
// back: with a saved count of 2, slots 0 and 1 are restored, while the other slots, the count and
// the tag stay as they are now.
void rewrite_prompt_icons_after(std::uint64_t list_address, const SavedIcons& saved) {
    const std::optional<GameIconList> now = read_list(list_address);
    if (!now) return;
    GameIconList list = *now;
    std::copy(saved.icons, saved.icons + std::min<std::uint32_t>(saved.count, 6), list.icons);
    write_list(list_address, *now, list);
}

// Maps one icon number instead of a list. A negative icon is handed back as it came, and so is the
// game's icon when the lock is busy or the state isn't ready. The input number serves only the log
// lines.
std::int32_t rewrite_button_icons(std::uint32_t input, std::int32_t icon) {
    if (icon < 0) return icon;
    const std::uint32_t game = static_cast<std::uint32_t>(icon);
    if (controller_prompts()) return static_cast<std::int32_t>(controller_icon(game));
    KeycapStateHold lock(KeycapStateHold::TRY);
    KeycapState* state = lock.ready();
    if (state == nullptr) return icon;
    // A button list drawn after a save shows the saved key.
    reload_keycap_settings(*state);
    // Points into state_icons, so it is looked up after the reload, which may rebuild them, and is
    // used only while the lock is held.
    const StateIcon* pair = nullptr;
    for (const StateIcon& s : state->state_icons) {
        if (s.type == game) {
            pair = &s;
            break;
        }
    }
    if (pair == nullptr) return static_cast<std::int32_t>(remap_icon_type(game));
    std::uint32_t icon_new = pair->icon;
    // The lower bound is tested first so that the unsigned subtraction can't wrap; the upper bound
    // keeps the index inside key_caps.
    if (icon_new >= KEYCAP_ICON_BASE && icon_new - KEYCAP_ICON_BASE < KEYCAP_COUNT) {
        const KeyCode key = state->key_caps[icon_new - KEYCAP_ICON_BASE];
        const KeyAnswer layer = find_wheel_level_layer_key(*state, state->state_name);
        // The key that holds the wheel layer gets a picture of its own: W becomes 2002, and Z
        // becomes 2010 when the AZERTY glyphs are there. Any other layer key keeps its plain key
        // cap.
        if (layer.found && key == layer.key) {
            if (key == KEY_W) icon_new = ICON_WHEEL_LAYER_W;
            else if (key == KEY_Z && azerty_glyphs.load(std::memory_order_relaxed) != 0) icon_new = ICON_WHEEL_LAYER_Z;
        }
    }
    const std::string_view state_name = state->state_name;  // a constant: outlives the lock
    // Everything needed from the state has been copied by now, so formatting and logging don't
    // hold up other users of the lock.
    lock.release();
    if (button_log_count.fetch_add(1, std::memory_order_relaxed) < BUTTON_LOG_LIMIT)
        log_line("keycaps: button list {} (input {:#x}) in {} -> {}", game, input, state_name, icon_new);
    // Separate from the counter above: a pair of state and icon that first appears after the 60
    // counted calls still gets its line.
    log_keycap_once(format("button {} {}", state_name, game).view(), [&] {
        log_line("keycaps: button icon {} (input {:#x}) in {} -> {}", game, input, state_name, icon_new);
    });
    return static_cast<std::int32_t>(icon_new);
}

}  // namespace mx::keycaps

// The shims' C++ side.
extern "C" {

std::uint64_t MX_GAME_CALL mx_keycaps_token_icons(std::uint64_t, std::uint64_t token, std::uint64_t list,
                                                  std::uint64_t, std::uint64_t result) {
    // The stock answer is a bool in AL; the rest of RAX means nothing.
    const bool stock = (result & 0xFF) != 0;
    return mx::keycaps::rewrite_token_icons(token, list, stock) ? 1 : 0;
}

// The list is the fourth argument here, but the third in mx_keycaps_token_icons.
std::uint64_t MX_GAME_CALL mx_keycaps_icon_source(std::uint64_t, std::uint64_t token, std::uint64_t,
                                                  std::uint64_t list, std::uint64_t result) {
    // Only the low 32 bits hold the count. Going through the unsigned type drops the upper half
    // and keeps the sign, so 0xFFFFFFFF becomes -1.
    const auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
    return static_cast<std::uint32_t>(mx::keycaps::rewrite_icon_source(token, list, n));
}

std::uint64_t MX_GAME_CALL mx_keycaps_button_icons(std::uint64_t input, std::uint64_t, std::uint64_t,
                                                   std::uint64_t, std::uint64_t result) {
    const auto icon = static_cast<std::int32_t>(static_cast<std::uint32_t>(result));
    // The cast to unsigned makes the upper half of the returned value zero; a negative icon would
    // otherwise be sign-extended to 64 bits.
    return static_cast<std::uint32_t>(mx::keycaps::rewrite_button_icons(static_cast<std::uint32_t>(input), icon));
}

}  // extern "C"

extern "C" {

// The scratch block carries the game's icons from before to after: word 0
// says whether there is anything to put back.
void MX_GAME_CALL mx_keycaps_prompt_before(std::uint64_t, std::uint64_t list, std::uint64_t, std::uint64_t,
                                          mx::ShimScratch* scratch) {
    // Zeroed because the whole struct is copied to the scratch block, including slots past the
    // count.
    mx::keycaps::SavedIcons saved{};
    // Word 0 is not written on this path, so it must come in as zero for the after step to skip
    // its work.
    if (!mx::keycaps::rewrite_prompt_icons_before(list, saved)) return;
    // The saved icons go in behind word 0, so they may take up at most the block less that one
    // word.
    static_assert(sizeof saved <= sizeof scratch->words - sizeof scratch->words[0]);
    scratch->words[0] = 1;
    std::memcpy(&scratch->words[1], &saved, sizeof saved);
}

void MX_GAME_CALL mx_keycaps_prompt_after(std::uint64_t, std::uint64_t list, std::uint64_t, std::uint64_t,
                                         mx::ShimScratch* scratch, std::uint64_t) {
    if (scratch->words[0] == 0) return;
    mx::keycaps::SavedIcons saved;
    std::memcpy(&saved, &scratch->words[1], sizeof saved);
    mx::keycaps::rewrite_prompt_icons_after(list, saved);
}

}  // extern "C"
