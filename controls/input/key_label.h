#pragma once
// Key names as the player is shown them in notices and the pressure meter.

#include <string_view>

namespace mx::controls {

// The left and right variants read as the plain key; an empty name reads
// "Alt", the pressure key's default. Exact, case-sensitive comparison.
constexpr std::string_view pressure_key_label(std::string_view name) {
    if (name.empty() || name == "LAlt" || name == "RAlt") return "Alt";
    if (name == "LCtrl" || name == "RCtrl") return "Ctrl";
    if (name == "LShift" || name == "RShift") return "Shift";
    return name;
}

}  // namespace mx::controls
