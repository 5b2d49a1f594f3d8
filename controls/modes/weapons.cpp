/*
 * Turns weapon key and wheel requests into equip calls on the game and keeps the slot model
 * current between them. A request first passes the wheel guard and the scope check; then the slots
 * are rebuilt, the last captured equip is taken over, a weapon is chosen and the game's equip
 * function is called. Where that path does not apply, steps are passed on as pulses of the game's
 * own actions. A slower periodic step rescans the inventory while on foot and logs news from the
 * menu pointer.
 */
#include "controls/modes/weapons.h"

#include <cmath>
#include <cstring>

#include "controls/bindings/section_chain.h"
#include "controls/bindings/target_effects.h"
#include "controls/exchange/equip_capture.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/game_calls.h"
#include "host/game/game_memory.h"

namespace mx::controls {

using config::BindingTarget;
using config::TargetKind;
using config::WeaponMode;

namespace {

using EquipFn = std::uint32_t MX_GAME_ABI(std::uint64_t slot_block, const std::uint64_t* words, std::uint32_t zero,
                                         const EquipDescriptor* descriptor);

// Queues a full-strength press of the named action, ending tap_ms after now. A name missing from
// the action table is ignored.
void pulse(const ConfigGroup& config, BindingEngineGroup& engine, std::string_view action, std::uint64_t now) {
    const auto index = config::find_action(config.action_table, action);
    if (!index) return;
    engine.action_pulses.push_back({*index, now, 1.0f, later_ms(now, config.config.options.tap_ms)});
}

// The scope's zoom at +0x20 of the camera object the look redirect recorded.
float scope_value() {
    const std::uint64_t look = MOUSE_EXCHANGE.last_look_object.load(std::memory_order_acquire);
    // Both fallbacks, 1.0 for no camera and 0.0 for a failed read, lie outside the zoom range that
    // counts as scoped, so neither diverts a wheel step.
    if (!plausible_game_pointer(look)) return 1.0f;
    return read_game<float>(look + 0x20).value_or(0.0f);
}

// The record points into the slot lists of the model, so a Choice is valid only until the next
// rebuild.
struct Choice {
    bool unarmed = false;
    const WeaponRecord* record = nullptr;
};

// Step 7 for a slot key: nullopt when the slot is empty.
std::optional<Choice> choose_slot(WeaponSlots& w, std::uint8_t slot) {
    if (slot <= 1) {
        w.current_slot = 1;
        return Choice{true, nullptr};
    }
    const std::size_t i = slot - 2u;
    const Vec<WeaponRecord>& list = w.slots[i];
    if (list.empty()) return std::nullopt;
    // The modulo keeps an index left over from a longer list in range.
    std::uint64_t s = w.selection[i] % list.size();
    // Pressing the key of the current slot again moves on, wrapping at the end: with three
    // weapons, selection 2 goes to 0. Coming from another slot, the key brings back the weapon
    // last selected there.
    if (w.current_slot == slot && list.size() > 1) s = (s + 1) % list.size();
    w.selection[i] = s;
    w.current_slot = slot;
    return Choice{false, &list[s]};
}

// Slot 4 (the gadgets) is reached only by its own key.
constexpr std::uint8_t RING_SLOTS[] = {2, 3, 5, 6, 7, 8, 9};

// Step 7 for next/previous over the ring unarmed, then every record of the
// ring's slots; nullopt when the ring holds unarmed alone.
std::optional<Choice> choose_step(WeaponSlots& w, bool next) {
    // Position 0 is unarmed and the records follow from 1. With two weapons in slot 2 and one in
    // slot 3 the length is 4; from the second weapon of slot 2 (here = 2), next gives 3, which is
    // the weapon in slot 3, and another next wraps to unarmed.
    std::size_t length = 1, here = 0, position = 0;
    const std::uint64_t current_index = w.current_slot <= 1 ? 0 : w.selection[w.current_slot - 2];
    for (std::uint8_t slot : RING_SLOTS) {
        // A current slot outside the ring, such as 4, matches nothing and leaves here at 0:
        // stepping then starts as if unarmed.
        for (std::size_t j = 0; j < w.slots[slot - 2].size(); ++j, ++position)
            if (slot == w.current_slot && j == current_index) here = position + 1;
        length += w.slots[slot - 2].size();
    }
    if (w.current_slot <= 1) here = 0;
    if (length < 2) return std::nullopt;
    // Length is added before subtracting so that stepping back from 0 gives the last position
    // rather than an unsigned wrap.
    const std::size_t to = next ? (here + 1) % length : (here + length - 1) % length;
    if (to == 0) {
        w.current_slot = 1;
        return Choice{true, nullptr};
    }
    // Walks the lists in ring order, taking off each list's size until the remainder falls inside
    // one. For position 3 above, left is 2; slot 2 takes off two, and 0 is the first record of
    // slot 3.
    std::size_t left = to - 1;
    for (std::uint8_t slot : RING_SLOTS) {
        const Vec<WeaponRecord>& list = w.slots[slot - 2];
        if (left < list.size()) {
            w.current_slot = slot;
            w.selection[slot - 2] = left;
            return Choice{false, &list[left]};
        }
        left -= list.size();
    }
    return std::nullopt;  // not reached: `to` lies in the ring
}

void take_capture(WeaponSlots& w) {
    // The exchange consumes the capture, so each is applied once. Its acquire order keeps the
    // relaxed loads of the two words from moving ahead of it.
    if (EQUIP_CAPTURE.captured.exchange(0, std::memory_order_acquire) == 0) return;
    const std::uint64_t a = EQUIP_CAPTURE.captured_words[0].load(std::memory_order_relaxed);
    const std::uint64_t b = EQUIP_CAPTURE.captured_words[1].load(std::memory_order_relaxed);
    // Two zero words mean unarmed, the same pair call_equip is given for an unarmed choice.
    if (a == 0 && b == 0) {
        w.current_slot = 1;
        return;
    }
    // A captured weapon that is in no slot leaves the current slot and selection as they were.
    for (std::size_t i = 0; i < WEAPON_SLOT_COUNT; ++i)
        for (std::size_t j = 0; j < w.slots[i].size(); ++j)
            if (w.slots[i][j].key0 == a && w.slots[i][j].key1 == b) {
                w.current_slot = static_cast<std::uint8_t>(i + 2);
                w.selection[i] = j;
                return;
            }
}

std::optional<std::uint32_t> call_equip(std::uint64_t game_base, std::uint64_t component, std::uint64_t key0,
                                        std::uint64_t key1, bool unarmed) {
    // The slot block is handed to the game: only a component whose slot
    // block pointer reads (the unarmed equip reads nothing else first).
    if (!read_game<std::uint64_t>(component + 0x10)) return std::nullopt;
    // The words and the descriptor live here, on the stack, for the call.
    const std::uint64_t words[2] = {key0, key1};
    const EquipDescriptor descriptor = equip_descriptor(unarmed);
    EquipFn* const equip = game_function<EquipFn>(game_base + EQUIP_RVA);
    // The flag is 1 exactly while the game's function runs, so both stores must stay around the
    // call.
    EQUIP_CAPTURE.equipping_now.store(1, std::memory_order_release);
    // The game gets the address component + 0x10 itself; the pointer read from there earlier
    // served only as a check.
    const std::uint32_t result = equip(component + 0x10, words, 0, &descriptor);
    EQUIP_CAPTURE.equipping_now.store(0, std::memory_order_release);
    return result;
}

// Step 8: the call's result, or nullopt when it was skipped.
std::optional<std::uint32_t> equip_choice(std::uint64_t game_base, const Choice& choice) {
    // Nothing is equipped, not even unarmed, unless the capture hook is in place.
    if (EQUIP_CAPTURE.hook_installed.load(std::memory_order_acquire) != 1) return std::nullopt;
    const auto component = find_player_component(game_base, EQUIPPED_WEAPONS_COMPONENT);
    if (!component) return std::nullopt;
    if (choice.unarmed) return call_equip(game_base, *component, 0, 0, true);
    const auto equipped = list_equipped_weapons(game_base);
    if (!equipped) return std::nullopt;
    const WeaponKey key{choice.record->key0, choice.record->key1};
    // Entry 0 is in hand already, so the call would change nothing.
    if ((*equipped)[0] == key) return std::nullopt;
    // A gadget may be equipped from the inventory, but any other weapon must be among entries 1 to
    // 5. The record may come from a scan made moments before, so the fresh list decides.
    bool loaded = is_gadget_hash(choice.record->name_hash);
    for (std::size_t i = 1; i < 6; ++i) loaded |= (*equipped)[i] == key;
    if (!loaded) return std::nullopt;
    return call_equip(game_base, *component, key.key0, key.key1, false);
}

void log_rebuild(RunLog& log, const Vec<String>& lines) {
    for (const String& line : lines) log_run_line(log, line.view());
}

}  // namespace

// Fills the fields by byte offset. The hash is set for unarmed only; for a weapon it is 0 and the
// key words alone name the choice.
EquipDescriptor equip_descriptor(bool unarmed) {
    EquipDescriptor d;
    const std::uint32_t two = 2, three = 3, hash = unarmed ? UNARMED_HASH : 0;
    std::memcpy(d.bytes, &two, 4);
    std::memcpy(d.bytes + 4, &three, 4);
    d.bytes[13] = 1;
    d.bytes[14] = 1;
    std::memcpy(d.bytes + 32, &hash, 4);
    return d;
}

WheelStep note_wheel(const Step& step, bool wheel_layer, WeaponsGroup& weapons) {
    WeaponSlots& w = weapons.weapons;
    // The time only moves forward, so a step with an older clock cannot shorten the guard.
    if (wheel_layer && step.now > w.wheel_seen_ms) w.wheel_seen_ms = step.now;
    PROMPT_HINTS.scroll_prompt.store(wheel_layer ? 1 : 0, std::memory_order_relaxed);
    const std::uint64_t seen = w.wheel_seen_ms;
    // A time of 0 means the wheel was never seen, and now >= seen keeps the unsigned difference
    // from wrapping.
    return {.up_lately = wheel_layer || (seen != 0 && step.now >= seen && step.now - seen < WHEEL_HAND_OVER_MS)};
}

void handle_weapon_requests(const Step& step, const ConfigGroup& config, const DriverGroup& driver,
                            const StepLists& lists, WeaponsGroup& weapons, BindingEngineGroup& engine, RunLog& log) {
    WeaponSlots& w = weapons.weapons;
    const std::uint64_t now = step.now;
    const std::uint64_t game_base = step.game_base;
    // If the clock is not past the last wheel sighting this is 0, which counts as just open.
    const std::uint64_t since_wheel = now > w.wheel_seen_ms ? now - w.wheel_seen_ms : 0;
    for (const WeaponRequest& request : lists.outputs.weapon_requests) {
        // Inside the loop this bool hides the Step parameter, whose time and game base were
        // therefore copied out above.
        const bool step = request.mode != WeaponMode::Slot;
        const bool next = request.mode == WeaponMode::Next;
        // Holds back next and previous only; a slot key works right after the wheel closes. The
        // skip is logged once, until some request gets past this guard.
        if (step && since_wheel < WHEEL_GUARD_MS) {
            if (w.wheel_skip_logged == 0) {
                w.wheel_skip_logged = 1;
                log_run_line(log, "WEAPON wheel step skipped: the weapon wheel was open a moment ago");
            }
            continue;
        }
        w.wheel_skip_logged = 0;
        if (step) {
            const float zoom = scope_value();
            // Through a scope the step zooms instead of changing weapon: a zoom of 0.5 qualifies,
            // 1.0 does not. Both the secondary and the only variant of the action are pulsed.
            if (std::isfinite(zoom) && zoom > 0.02f && zoom < 0.95f) {
                pulse(config, engine, next ? "SNIPER_ZOOM_OUT_SECONDARY" : "SNIPER_ZOOM_IN_SECONDARY", now);
                pulse(config, engine, next ? "SNIPER_ZOOM_OUT_ONLY" : "SNIPER_ZOOM_IN_ONLY", now);
                continue;
            }
        }
        // With weapon handling off, steps go to the game's own cycling and slot keys do nothing.
        if (driver.weapons_on == 0) {
            if (step) pulse(config, engine, next ? "SELECT_NEXT_WEAPON" : "SELECT_PREV_WEAPON", now);
            continue;
        }
        // The order matters: the rebuild brings the lists up to date, take_capture looks the
        // captured weapon up in them, and the choice then starts from the weapon last equipped.
        // Each request rebuilds anew, so no Choice outlives its pass of the loop.
        log_rebuild(log, rebuild_weapon_slots(w, game_base, now));
        take_capture(w);

        std::optional<Choice> choice;
        if (!step) {
            choice = choose_slot(w, request.slot);
            if (!choice) {
                log_run_line(log, "WEAPON key {}: nothing in that slot", request.slot);
                continue;
            }
        } else {
            // The choice moves the current slot before the equip is tried, so even a skipped equip
            // leaves the model on the new weapon.
            choice = choose_step(w, next);
            if (!choice) {
                log_run_line(log, "WEAPON no weapons found in the inventory: the game's own cycling instead");
                pulse(config, engine, next ? "SELECT_NEXT_WEAPON" : "SELECT_PREV_WEAPON", now);
                continue;
            }
        }
        // An empty result covers every reason for skipping, which is why the log lines below
        // cannot name a single one.
        const std::optional<std::uint32_t> result = equip_choice(game_base, *choice);
        if (choice->unarmed) {
            if (result)
                log_run_line(log, "WEAPON unarmed (equip returned Some({}))", *result);
            else
                log_run_line(log, "WEAPON unarmed (equip returned None)");
        } else if (result) {
            log_run_line(log, "WEAPON key {} -> {:08x} (equip returned Some({}))", w.current_slot,
                         choice->record->name_hash, *result);
        } else {
            log_run_line(log, "WEAPON key {} skipped {:08x} (already in hand or unavailable)", w.current_slot,
                         choice->record->name_hash);
        }
    }
}

void refresh_weapon_slots(const SlowStep& slow, const DriverGroup& driver, const GameStateGroup& game_g,
                          WeaponsGroup& weapons_g, RunLog& log) {
    const std::uint64_t now = slow.now_ms;
    WeaponSlots& w = weapons_g.weapons;
    const std::uint64_t since = now > w.last_scan_ms ? now - w.last_scan_ms : 0;
    // Rebuilds caused by key presses also set last_scan_ms, so a recent press puts off the
    // periodic scan.
    if (driver.weapons_on == 1 && game_g.last_state == "foot" && since >= WEAPON_SCAN_INTERVAL_MS)
        log_rebuild(log, rebuild_weapon_slots(w, slow.game_base, now));
    const std::uint32_t written = MENU_POINTER.trees_written.load(std::memory_order_acquire);
    // Several trees may have been written since the last look: with 2 seen and 5 written, the line
    // names 3..5.
    if (written != weapons_g.menu_trees_seen) {
        log_run_line(log, "MENU focus trees written: marlinox-menu-tree-{}..{}.txt",
                     weapons_g.menu_trees_seen + 1, written);
        weapons_g.menu_trees_seen = written;
    }
    // Once for each bound a menu search stopped at.
    const std::uint32_t met = MENU_POINTER.search_bounds_met.load(std::memory_order_relaxed);
    // True the first time a bound's bit shows up, and records it at once. The bits are not cleared
    // here, so a bound met again stays silent.
    const auto fresh = [&](SearchBound bound) {
        const auto bit = static_cast<std::uint8_t>(bound);
        if ((met & bit) == 0 || (weapons_g.menu_search_cut_logged & bit) != 0) return false;
        weapons_g.menu_search_cut_logged |= bit;
        return true;
    };
    if (fresh(SearchBound::Reads))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its budget of {} reads in one UI frame: "
                     "in such frames the pointer moves no focus",
                     FRAME_JOB_READ_BUDGET);
    if (fresh(SearchBound::FailedReads))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its budget of {} failed reads in one UI "
                     "frame: in such frames the pointer moves no focus",
                     FRAME_JOB_FAILED_READ_BUDGET);
    if (fresh(SearchBound::Objects))
        log_run_line(log,
                     "MENU the pointer's search of the game's menus stopped at its bound of {} objects met in one UI "
                     "frame: in such frames the pointer moves no focus",
                     SEARCH_OBJECT_BOUND);
}

}  // namespace mx::controls
