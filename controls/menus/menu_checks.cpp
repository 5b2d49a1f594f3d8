/*
 * Works out from the game's mapped actions and screen memory which in-game menus are up, and takes
 * from the step's down keys those that a menu or the ending radio layer claims. run_menu_checks
 * comes first in a step: it refreshes the flags in InGameMenusGroup, removes keys by them, then
 * looks for the on-foot dialog. run_radio_and_layers takes the resulting MenuStep, may reorder the
 * section chain and adds outputs. The flags persist between steps, so a step can act on an answer
 * from an earlier check. Hints for other readers leave through relaxed atomics.
 */
#include "controls/menus/menu_checks.h"

#include <algorithm>
#include <string_view>

#include "controls/bindings/binding_helpers.h"
#include "controls/bindings/section_chain.h"
#include "controls/exchange/action_read_watch.h"
#include "controls/exchange/frame_driver_state.h"
#include "controls/exchange/menu_pointer_exchange.h"
#include "controls/exchange/prompt_hints.h"
#include "controls/game/ui_objects.h"
#include "controls/game/ui_screens.h"
#include "controls/game/mapping_probes.h"

namespace mx::controls {
namespace {

using config::KeyCode;
namespace a = menu_actions;

// Windows virtual-key codes; 0xA2 is the left Ctrl key alone, not the side-neutral 0x11.
constexpr KeyCode TAB = 0x09;
constexpr KeyCode LEFT_CTRL = 0xA2;
constexpr KeyCode F13 = 0x7C;

// The dialog screen's classes and layout (RVAs of class tables, offsets).
constexpr std::uint32_t DIALOG_SCREEN_CLASS = 0x61B9F10;
constexpr std::uint32_t DIALOG_PANEL_CLASS = 0x6311FE0;
constexpr std::uint32_t DIALOG_LIST_CLASS = 0x631B060;
// Exclusive limit on how far above the game base an element's class pointer may lie: offset
// 0xBFFFFFF passes, 0xC000000 does not.
constexpr std::uint64_t ELEMENT_CLASS_SPAN = 0xC000000;

bool marked(std::uint64_t base, config::ActionIndex action) { return action_has_marked_mapping(base, action); }

// What the checks read of the step's inputs.
struct MenuInputs {
    // Borrowed, like the text behind state_name, so a MenuInputs must not outlive the call that
    // builds it.
    const Step& step;
    const ConfigGroup& config;
    std::string_view state_name;
    std::uint64_t player;
    bool focus;
    bool phone_nav;
    bool right_stick_mode;
};

void check_menus(const MenuInputs& in, InGameMenusGroup& menus) {
    const std::uint64_t base = in.step.game_base;
    // Both menu flags depend on this screen; without it a mapped accept action alone raises
    // nothing.
    if (!is_ui_screen_up(base, CAR_MENU_SCREEN)) {
        menus.radio_menu_open = menus.menu_accept_up = 0;
        menus.extra_option_known = 0;
        return;
    }
    // Cleared before the lookup so that a key found by an earlier check does not linger. The key
    // value itself is left as it was, so readers must test extra_option_known first.
    menus.extra_option_known = 0;
    if (in.state_name == "car" && (marked(base, a::VEH_ACCELERATE) || marked(base, a::VEH_CAR_ACCELERATE)))
        if (std::optional<KeyCode> key = menu_extra_option_key(in.config.config)) {
            menus.extra_option_known = 1;
            menus.extra_option_key = *key;
        }
    // The flags are stored as exactly 0 or 1, which the arithmetic of the menu word in
    // key_removals relies on.
    menus.radio_menu_open = marked(base, a::GAME_MENU_TAB_LEFT) || marked(base, a::GAME_MENU_TAB_LEFT_ALT);
    // A mapped feed-message accept vetoes the flag, even while one of the menu accept actions is
    // mapped too.
    menus.menu_accept_up = !marked(base, a::FEED_MESSAGE_ACCEPT) &&
                           (marked(base, a::GAME_MENU_ACCEPT) || marked(base, a::FRONTEND_ACCEPT));
}

// A: the menu flags, at once on a new press of the previous-tab key, else
// every 80 ms; cleared at once when the gate closes. Returns `off`.
bool menu_checks(const MenuInputs& in, const BindingEngineGroup& engine, InGameMenusGroup& menus,
                 const DownKeys& keys) {
    const bool off = !in.focus || (in.state_name != "foot" && in.state_name != "car") || in.right_stick_mode ||
                     in.phone_nav;
    if (off) {
        menus.radio_menu_open = menus.menu_accept_up = 0;
        menus.extra_option_known = 0;
        // A due time of 0 makes the first step after the gate reopens check at once instead of
        // waiting out an old interval.
        menus.menu_next_check_ms = 0;
        return true;
    }
    const KeyCode tab_key = in.config.menu_tab_key;
    // Only the change from up to down counts. A key that stays held falls back to the timer,
    // otherwise it would force a check in every step.
    const bool new_press = keys.has(tab_key) && !engine.previous_down_keys.contains(tab_key);
    if (new_press || in.step.now >= menus.menu_next_check_ms) {
        check_menus(in, menus);
        // Counted from now, not from the old due time, so a late step causes no burst of catch-up
        // checks, and a press restarts the interval.
        menus.menu_next_check_ms = in.step.now + MENU_CHECK_MS;
    }
    return false;
}

// B: the menu word, and the keys the menus take away from the bindings.
// Returns whether the car menu's extra-option key was down.
bool key_removals(const MenuInputs& in, const InGameMenusGroup& menus, DownKeys& keys) {
    // The state is tested again because the stored flags may come from an earlier step, when the
    // player was still in the car.
    const bool car_option = menus.extra_option_known == 1 && in.state_name == "car" &&
                            (menus.radio_menu_open != 0 || menus.menu_accept_up != 0);
    // Bit 0 is the radio menu, bit 1 the accept menu, and the extra-option key starts at bit 2.
    // With only the radio menu up and key 0x45 (69), the word is 1 + 4 * 69 = 277; without an
    // option the upper bits stay 0.
    std::uint32_t word = menus.radio_menu_open + 2u * menus.menu_accept_up;
    if (car_option) word += 4u * menus.extra_option_key;
    PROMPT_HINTS.menu_hints.store(word, std::memory_order_relaxed);

    // Must be read before the drop below, which takes the key away; run_radio_and_layers later
    // acts on this answer instead of the key.
    const bool extra_option_held = car_option && keys.has(menus.extra_option_key);
    if (car_option) drop_key(keys, menus.extra_option_key);
    if (menus.radio_menu_open != 0) drop_key(keys, TAB);
    return extra_option_held;
}

// C: the dialog flag, every 80 ms while the gate is open.
void dialog_check(const MenuInputs& in, InGameMenusGroup& menus, const DownKeys& keys, bool off) {
    // Uses the accept flag as menu_checks left it in this step, so this has to run after it.
    const bool gate = in.state_name == "foot" && in.player != 0 && !off && menus.menu_accept_up == 0;
    if (!gate || keys.has(LEFT_CTRL)) {
        menus.foot_prompt_up = 0;
        menus.prompt_next_check_ms = 0;
        return;
    }
    if (in.step.now >= menus.prompt_next_check_ms) {
        menus.foot_prompt_up = dialog_screen_up(in.step.game_base) ? 1 : 0;
        menus.prompt_next_check_ms = in.step.now + MENU_CHECK_MS;
    }
}

std::uint64_t pointer_at(std::uint64_t address) { return read_or_zero<std::uint64_t>(address); }

// Compares the object's first eight bytes with the exact class table address. A failed read is a
// mismatch, and so is a derived class with a table of its own.
bool has_class_at(std::uint64_t base, std::uint64_t object, std::uint32_t class_rva) {
    std::optional<std::uint64_t> klass = read_game<std::uint64_t>(object);
    return klass.has_value() && *klass == base + class_rva;
}

bool visible_element(std::uint64_t base, std::uint64_t x) {
    if (!is_plausible_pointer(x)) return false;
    std::optional<std::uint64_t> klass = read_game<std::uint64_t>(x);
    // The test against base comes first because the unsigned subtraction would wrap for a lower
    // pointer.
    if (!klass || *klass < base || *klass - base >= ELEMENT_CLASS_SPAN) return false;
    // An unreadable byte gives an empty optional, which never equals 1, so the element is
    // rejected.
    if (read_game<std::uint8_t>(x + 0x155) != std::uint8_t{1}) return false;
    const std::uint8_t f = read_or_zero<std::uint8_t>(x + 0x149);
    // Bit 0x04 rejects the element unless bit 0x08 is set as well: 0x00 and 0x0C pass, 0x04 fails.
    // A failed read counts as 0 and passes.
    return (f & 0x04) == 0 || (f & 0x08) != 0;
}

bool nonzero_u32(std::uint64_t address) {
    std::optional<std::uint32_t> v = read_game<std::uint32_t>(address);
    return v.has_value() && *v != 0;
}

// Follows one fixed pointer path from the UI system through its sole screen to a panel and its
// list, giving up at the first mismatch. A second focus entry or a second screen already rules the
// dialog out.
bool dialog_system(std::uint64_t base, std::uint64_t s) {
    if (!is_plausible_pointer(s) || !has_class_at(base, s, UI_SYSTEM_CLASS)) return false;
    const FocusStack stack = read_focus_stack(s);
    if (stack.size() != 1 || stack[0].screen_count != 1) return false;
    const std::uint64_t a = pointer_at(stack[0].screens);
    if (!is_plausible_pointer(a)) return false;
    // Only a kind that was read and is non-zero rejects the screen; an unreadable one leaves the
    // decision to the class test. The shown byte further down is stricter and must be readable.
    if (std::optional<std::uint8_t> kind = read_game<std::uint8_t>(a + 8); kind && *kind != 0) return false;
    const std::uint64_t b = pointer_at(a);
    if (!is_plausible_pointer(b) || !has_class_at(base, b, DIALOG_SCREEN_CLASS)) return false;
    const std::uint64_t d = pointer_at(b + 0x48);
    if (!is_plausible_pointer(d)) return false;
    if (std::optional<std::uint8_t> shown = read_game<std::uint8_t>(d + 0x20); !shown || *shown == 0) return false;
    if (read_or_zero<std::uint16_t>(b + 0x68) != 0) return false;
    if (!nonzero_u32(b + 0x1A8)) return false;
    const std::uint64_t e = pointer_at(b + 0x30);
    if (!is_plausible_pointer(e)) return false;
    const std::uint64_t f = pointer_at(e + 0x10);
    if (!is_plausible_pointer(f) || !visible_element(base, f) || !has_class_at(base, f, DIALOG_PANEL_CLASS))
        return false;
    // Requires exactly 1 here, since only the first pointer behind 0x170 is followed and tested.
    if (read_game<std::uint32_t>(f + 0x16C) != std::uint32_t{1}) return false;
    const std::uint64_t g = pointer_at(f + 0x170);
    if (!is_plausible_pointer(g)) return false;
    const std::uint64_t h = pointer_at(g);
    return visible_element(base, h) && has_class_at(base, h, DIALOG_LIST_CLASS);
}

bool named(const Vec<std::string_view>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// D: the radio layer's read watch, its episode list, and the wheel keys cut
// when the layer ends (a station step must not leak into the next section).
// Returns whether the episode list is open.
bool radio_mode(const ConfigGroup& config, LayerNamesView layers, LayerNamesView held, ChainView chain,
                InGameMenusGroup& menus, WheelKeysGroup& wheel, StepLists& lists, DownKeys& keys) {
    const bool radio = named(*layers, "radio") || named(*held, "radio");
    if (radio) {
        // Set in every step with the radio layer and cleared in every step without it, so the
        // watch flag follows the layer.
        ACTION_READ_WATCH.set_flags(READ_WATCH_RADIO);
        menus.radio_on = 1;
        // Loaded once so that all four reads are judged against the same tick.
        const std::uint32_t tick = FRAME_DRIVER.tick.load(std::memory_order_relaxed);
        const auto read = [&](config::ActionIndex action) {
            return action_read_within(ACTION_READ_WATCH, action, tick, EPISODE_READ_TICKS);
        };
        const config::SectionList& sections = config.config.sections;
        // The list counts as open when two actions were read recently and two others were not.
        // Without a radio_episodes section the chain stays untouched.
        if (find_section(sections, "radio_episodes") && read(a::ID_31B) &&
            read(a::HUD_QUICK_SELECT_AUDIO_SELECTION_NEXT) && !read(a::HUD_QUICK_SELECT_QUICK_USE_PRIMARY) &&
            !read(a::HUD_QUICK_SELECT_AUDIO_TRACK_SKIP)) {
            // The reordered chain must end up in lists.chain, because run_radio_and_layers builds
            // its returned view from there.
            SectionChain& step_chain = edit_list(chain, lists.chain);
            step_chain = move_section_to_front(sections, std::move(step_chain), "radio_episodes");
            return true;
        }
        return false;
    }
    ACTION_READ_WATCH.clear_flags(READ_WATCH_RADIO);
    // Lets only the first step after the layer ends go on; otherwise the wheel keys would be
    // dropped in every step without the radio.
    if (menus.radio_on == 0) return false;
    menus.radio_on = 0;
    drop_wheel_keys(keys);
    // Dropping the keys is not enough: a pending turn or a running pulse time would still carry
    // over, so these are reset too.
    wheel.wheel_pending = 0;
    wheel.wheel_up_until_ms = wheel.wheel_down_until_ms = 0;
    wheel.next_wheel_pulse_ms = 0;
    return false;
}

// E 1: the first eight layer names of the step, hashed for the key caps.
void layer_hashes(LayerNamesView layers, LayerNamesView held, bool radio_episodes) {
    // Slots fill in order: toggled layers, held layers, then the episode list. Names past the last
    // slot are ignored, a name in both lists takes two slots, and unused slots are zeroed so that
    // no hash of an earlier step remains.
    std::uint32_t slot = 0;
    const auto put = [&](std::string_view name) {
        if (slot < LAYER_HASH_COUNT)
            PROMPT_HINTS.layer_hashes[slot++].store(layer_name_hash(name), std::memory_order_relaxed);
    };
    for (std::string_view name : *layers) put(name);
    for (std::string_view name : *held) put(name);
    if (radio_episodes) put("radio_episodes");
    while (slot < LAYER_HASH_COUNT) PROMPT_HINTS.layer_hashes[slot++].store(0, std::memory_order_relaxed);
}

}  // namespace

MenuStep run_menu_checks(const Step& step, const ConfigGroup& config, const BindingEngineGroup& engine,
                         const PointerStep& pointer, bool phone_nav, const GameView& game, bool right_stick_mode,
                         InGameMenusGroup& menus, DownKeys& keys) {
    const MenuInputs in{.step = step,
                        .config = config,
                        .state_name = game.state_name,
                        .player = game.player,
                        .focus = pointer.focus,
                        .phone_nav = phone_nav,
                        .right_stick_mode = right_stick_mode};
    // Copied before any removal, so that comparing it with the remaining keys at the end yields
    // what this stage took.
    const KeySet handed = KeySet::of(keys);
    // The order matters: the removals need this step's flags, and the dialog check needs both the
    // gate result and the accept flag.
    const bool off = menu_checks(in, engine, menus, keys);
    const bool extra_option_held = key_removals(in, menus, keys);
    dialog_check(in, menus, keys, off);
    const bool radio_menu_open = menus.radio_menu_open != 0;
    const bool menu_accept_up = menus.menu_accept_up != 0;
    const bool foot_prompt_up = menus.foot_prompt_up != 0;
    return {.radio_menu_open = radio_menu_open,
            .menu_accept_up = menu_accept_up,
            .foot_prompt_up = foot_prompt_up,
            .camera_held = menu_accept_up || foot_prompt_up,
            .extra_option_held = extra_option_held,
            .in_car_menu = radio_menu_open || menu_accept_up,
            .mouse = MenuScreens{.radio_menu_open = radio_menu_open,
                                 .menu_accept_up = menu_accept_up,
                                 .foot_prompt_up = foot_prompt_up,
                                 .camera_held = menu_accept_up || foot_prompt_up},
            .taken = handed.taken_from(keys)};
}

bool dialog_screen_up(std::uint64_t game_base) {
    // These two mapping tests spare the walk through the UI systems when no dialog can be
    // accepted.
    if (!marked(game_base, a::GAME_MENU_ACCEPT) || marked(game_base, a::FEED_MESSAGE_ACCEPT)) return false;
    // An empty slot needs no test here, as dialog_system turns away implausible pointers before
    // reading them.
    for (const auto& slot : MENU_POINTER.ui_systems)
        if (dialog_system(game_base, slot.load(std::memory_order_relaxed))) return true;
    return false;
}

RadioStep run_radio_and_layers(const ConfigGroup& config, const MenuStep& menu, float meter_level,
                               LayerNamesView layers, LayerNamesView held, ChainView chain, InGameMenusGroup& menus,
                               WheelKeysGroup& wheel, StepLists& lists, DownKeys& keys) {
    // A fresh copy, so the result names only keys taken in this stage, not those run_menu_checks
    // already removed.
    const KeySet handed = KeySet::of(keys);
    const bool radio_episodes = radio_mode(config, layers, held, chain, menus, wheel, lists, keys);
    layer_hashes(layers, held, radio_episodes);
    if (menu.extra_option_held) {
        // Both accelerate actions get the same level, since check_menus accepts either one being
        // mapped as the sign of the extra option.
        lists.outputs.action_values[a::VEH_ACCELERATE] = meter_level;
        lists.outputs.action_values[a::VEH_CAR_ACCELERATE] = meter_level;
    }
    if (menu.radio_menu_open && keys.has(config.menu_tab_key)) lists.outputs.native_keys.push_back(F13);
    return {.chain = ChainView(lists.chain), .taken = handed.taken_from(keys)};
}

}  // namespace mx::controls
