#pragma once
// Which window messages the loop lets a frame see before it handles the
// next. The toolkit's Win32 backend keeps only whether each mouse button and
// key is down now: a press and its release handled before one frame never
// reach the panel (a quick click, or a key tapped, while the GUI thread was
// late, is lost). So a frame follows each press; releases, motion, the wheel
// and characters (which the toolkit queues) may come in one batch.

#include <cstdint>

namespace mx::installer {

constexpr bool frame_before_next_message(std::uint32_t message) {
    switch (message) {
    case 0x0100:  // WM_KEYDOWN
    case 0x0104:  // WM_SYSKEYDOWN
    case 0x0201:  // WM_LBUTTONDOWN
    case 0x0203:  // WM_LBUTTONDBLCLK
    case 0x0204:  // WM_RBUTTONDOWN
    case 0x0206:  // WM_RBUTTONDBLCLK
    case 0x0207:  // WM_MBUTTONDOWN
    case 0x0209:  // WM_MBUTTONDBLCLK
    case 0x020B:  // WM_XBUTTONDOWN
    case 0x020D:  // WM_XBUTTONDBLCLK
        return true;
    default:
        return false;
    }
}

}  // namespace mx::installer
