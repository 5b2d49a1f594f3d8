#include "controls/hooks/replacements.h"

#include <atomic>

#include "controls/hooks/redirect_entries.h"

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
void run_menu_hover();      // controls/menus/run_menu_hover.S
void remember_ui_system();  // controls/menus/remember_ui_system.S
}

namespace mx::controls {
namespace {

template <class Fn>
std::uint64_t address_of(Fn* fn) {
    return reinterpret_cast<std::uint64_t>(fn);
}

}  // namespace

std::uint64_t replacement_address(Replacement r) {
    const std::uint64_t entries[REPLACEMENT_COUNT] = {
        address_of(&mx_intercept_action_value_stub), address_of(&mx_intercept_action_value_b_stub),
        address_of(&mx_intercept_action_value_c_stub), address_of(&mx_intercept_pressed_bit),
        address_of(&mx_intercept_pad_button),         address_of(&mx_intercept_left_trigger),
        address_of(&mx_intercept_right_trigger),      address_of(&mx_intercept_first_stick),
        address_of(&mx_intercept_second_stick),       address_of(&mx_intercept_input_update),
        address_of(&mx_catch_hidden_mapping_stub),    address_of(&mx_steer_world_map_stub),
        address_of(&mx_intercept_map_cursor),         address_of(&mx_capture_equip_call),
        address_of(&run_menu_hover),                  address_of(&remember_ui_system),
        address_of(&mx_intercept_look),               address_of(&mx_hold_vehicle_camera),
        address_of(&mx_swallow_host_mouse_keys),
    };
    return entries[static_cast<unsigned>(r)];
}

void aim_replacement(Replacement r, std::uint64_t image) {
    unsigned i = static_cast<unsigned>(r);
    mx_replacement_targets[i].store(image + REPLACEMENT_STOCK[i], std::memory_order_release);
}

void aim_replacement_at(Replacement r, std::uint64_t address) {
    mx_replacement_targets[static_cast<unsigned>(r)].store(address, std::memory_order_release);
}

std::uint64_t replacement_target(Replacement r) {
    return mx_replacement_targets[static_cast<unsigned>(r)].load(std::memory_order_acquire);
}

void reset_replacements_for_test() {
    for (unsigned i = 0; i < REPLACEMENT_COUNT; ++i) mx_replacement_targets[i].store(0, std::memory_order_relaxed);
}

}  // namespace mx::controls
