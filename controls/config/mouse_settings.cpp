/*
 * Stores one key's value in the mouse part of the Config. Two lookup helpers map a key to a
 * pointer to its field, so keys with the same value format share one parse and one store, and null
 * sends the search on to the next group. Keys with words or a range of their own have separate
 * branches, and a key that no branch takes ends in an error.
 */
#include "controls/config/mouse_settings.h"

#include <optional>

#include "base/format.h"
#include "base/numbers.h"
#include "base/text.h"
#include "controls/config/values.h"

namespace mx::config {
namespace {

// phone_navigation_sensitivity is left out because it has its own range, 0 to 4, and so its own
// branch.
float* sensitivity_field(MouseSettings& m, std::string_view key) {
    if (key == "sensitivity") return &m.sensitivity;
    if (key == "aim_sensitivity") return &m.aim_sensitivity;
    if (key == "vehicle_sensitivity") return &m.vehicle_sensitivity;
    if (key == "wheel_sensitivity") return &m.wheel_sensitivity;
    if (key == "vertical_sensitivity") return &m.vertical_sensitivity;
    if (key == "menu_pointer_speed") return &m.menu_pointer_speed;
    return nullptr;
}

bool* switch_field(MouseSettings& m, std::string_view key) {
    if (key == "invert_y") return &m.invert_y;
    if (key == "zoom_scale") return &m.zoom_scale;
    if (key == "no_coast") return &m.no_coast;
    if (key == "menu_hover") return &m.menu_hover;
    if (key == "menu_click_on_item") return &m.menu_click_on_item;
    if (key == "menu_cursor") return &m.menu_cursor;
    if (key == "confine_cursor") return &m.confine_cursor;
    return nullptr;
}

}  // namespace

Result<void> apply_mouse_setting(Config& config, std::string_view key, std::string_view value) {
    MouseSettings& m = config.mouse;

    if (key == "camera") {
        // Case-sensitive, unlike the other words of the file.
        if (value == "native") m.camera = CameraMode::Native;
        else if (value == "direct") m.camera = CameraMode::Direct;
        else if (value == "look") m.camera = CameraMode::Look;
        else if (value == "off") m.camera = CameraMode::Off;
        else return Error("camera: expected native, direct, look or off");
        return {};
    }
    if (float* field = sensitivity_field(m, key)) {
        *field = MX_TRY(parse_mouse_number(key, value));
        return {};
    }
    if (key == "phone_navigation_sensitivity") {
        std::optional<float> v = read_number_in(value, 0.0f, 4.0f);
        if (!v) return Error(format("{}: expected a number {}-{}", key, 0.0f, 4.0f));
        m.phone_navigation_sensitivity = *v;
        return {};
    }
    if (key == "vehicle_auto_center") {
        // This word is tested first because the switch reader's bool has no third state to carry
        // it.
        if (eq_ignore_ascii_case(value, "auto")) {
            m.vehicle_auto_center = AutoCenterMode::Auto;
            return {};
        }
        std::optional<bool> on = read_switch_word(value);
        if (!on) return Error(format("{}: expected on, off or auto", key));
        // On is 0 and Off is 1, so a cast of the bool would swap the two; true has to be mapped to
        // On by hand.
        m.vehicle_auto_center = *on ? AutoCenterMode::On : AutoCenterMode::Off;
        return {};
    }
    if (bool* field = switch_field(m, key)) {
        *field = MX_TRY(parse_true_false(key, value));
        return {};
    }
    return Error(format("unknown mouse setting {}", key));
}

}  // namespace mx::config
