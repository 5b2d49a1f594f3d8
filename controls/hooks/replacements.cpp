/*
 * Keeps the table that leads from a Replacement to its entry point and the words that lead from it
 * on to the stock function. The enum's numeric value indexes the entries, the stock RVAs and the
 * target words, so their orders must agree. A replacement is aimed before its address is written
 * into the game, because its entry reads the target word as soon as a call arrives.
 */
#include "controls/hooks/replacements.h"

#include <atomic>

extern "C" {
extern std::atomic<std::uint64_t> mx_replacement_targets[mx::controls::REPLACEMENT_COUNT];
void mx_intercept_action_value_stub();
void mx_intercept_action_value_b_stub();
void mx_intercept_action_value_c_stub();
void mx_intercept_pressed_bit();
void mx_intercept_pad_button();
void mx_intercept_left_trigger();
void mx_intercept_right_trigger();
void mx_intercept_first_stick();
void mx_intercept_second_stick();
void mx_intercept_input_update();
void mx_catch_hidden_mapping_stub();
void mx_steer_world_map_stub();
void mx_intercept_map_cursor();
void mx_capture_equip_call();
void run_menu_hover();  // controls/menus/run_menu_hover.S
void remember_ui_system();  // controls/menus/remember_ui_system.S
void mx_intercept_look();
void mx_hold_vehicle_camera();
}

namespace mx::controls {
namespace {

using EntryFn = void (*)();

constexpr EntryFn ENTRIES[REPLACEMENT_COUNT] = {
    &mx_intercept_action_value_stub, &mx_intercept_action_value_b_stub, &mx_intercept_action_value_c_stub,
    &mx_intercept_pressed_bit,       &mx_intercept_pad_button,          &mx_intercept_left_trigger,
    &mx_intercept_right_trigger,     &mx_intercept_first_stick,         &mx_intercept_second_stick,
    &mx_intercept_input_update,      &mx_catch_hidden_mapping_stub,     &mx_steer_world_map_stub,
    &mx_intercept_map_cursor,        &mx_capture_equip_call,            &run_menu_hover,
    &remember_ui_system,             &mx_intercept_look,                &mx_hold_vehicle_camera,
};

}  // namespace

std::uint64_t replacement_address(Replacement r) {
    return reinterpret_cast<std::uint64_t>(ENTRIES[static_cast<unsigned>(r)]);
}

void aim_replacement(Replacement r, std::uint64_t image) {
    unsigned i = static_cast<unsigned>(r);
    // The release store pairs with the acquire load in replacement_target.
    mx_replacement_targets[i].store(image + REPLACEMENT_STOCK[i], std::memory_order_release);
}

std::uint64_t replacement_target(Replacement r) {
    return mx_replacement_targets[static_cast<unsigned>(r)].load(std::memory_order_acquire);
}

void reset_replacements_for_test() {
    for (unsigned i = 0; i < REPLACEMENT_COUNT; ++i) mx_replacement_targets[i].store(0, std::memory_order_relaxed);
}

}  // namespace mx::controls
