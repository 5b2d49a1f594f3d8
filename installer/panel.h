#pragma once
// The main panel's decisions, worked out from the window's state on every
// frame before anything is drawn, and what the user's actions on the panel do.
// The drawing code only lays these out.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installer/app.h"

namespace mx::installer {

inline constexpr std::string_view PANEL_HEADING = "marlinox";
inline constexpr std::string_view PANEL_PURPOSE =
    "Native keyboard & mouse controls. Pick the game folder (the one with the game's .exe), then Install.";
inline constexpr std::string_view PANEL_HOST_NOTE =
    "Nothing about your host needs changing: start the game the way you always do.";
inline constexpr std::string_view FOLDER_LABEL = "Game folder";
inline constexpr std::string_view BROWSE_LABEL = "Browse\u2026";
inline constexpr std::string_view PICKER_TITLE = "The game folder";
inline constexpr std::string_view BUSY_LABEL = "Working\u2026";
// While the window waits for a running job before it closes.
inline constexpr std::string_view CLOSING_LABEL = "Finishing the running job, then closing\u2026";
inline constexpr std::string_view QUARN_LABEL = "I use QUARN";
inline constexpr std::string_view QUARN_HOVER_TEXT =
    "Switches QUARN's own keyboard and mouse mode off (Enabled = 0 in its bindings.ini), so marlinox' "
    "keys and mouse are the only ones. If QUARN's launcher uses another bindings file, marlinox "
    "switches it off there at the first start and asks for one restart. Uninstall, or Install without "
    "this, puts it back. Other hosts don't need it.";
inline constexpr std::string_view UNINSTALL_LABEL = "Uninstall";
inline constexpr std::string_view PATCHED_COPY_NOTE =
    "An older marlinox (a patched copy of the game) is here; it isn't needed any more. Uninstall removes it.";

enum class TextColour : std::uint8_t { Normal, Warning, Error };

struct PanelLabel {
    std::string text;
    TextColour colour = TextColour::Normal;
    bool operator==(const PanelLabel&) const = default;
};

struct PanelView {
    bool busy = false;
    // From the status alone, busy or not.
    bool install_enabled = false;
    bool uninstall_enabled = false;
    std::string_view install_label = "Install";  // "Install", "Update" or "Reinstall"
    bool box_value = false;                       // what the QUARN checkbox shows
    // The labels under the folder row; empty while busy (the busy row stands there).
    std::vector<PanelLabel> status_block;
    // The folder field, Browse and the checkbox: off while busy.
    bool controls_enabled = true;
    bool install_button_enabled = false;
    bool uninstall_button_enabled = false;
};

PanelView view_panel(bool busy, const InstallerApp& app);

// What the user did on one frame's panel, in screen order.
struct PanelEvents {
    bool folder_focus_lost = false;
    bool browse_clicked = false;
    std::optional<bool> quarn_ticked;  // the checkbox's new value when the user changed it
    bool install_clicked = false;
    bool uninstall_clicked = false;
};

// The native folder picker: waits on the GUI thread until it closes; nothing
// when the user cancelled.
using FolderPicker = std::function<std::optional<std::filesystem::path>(std::string_view title)>;

// Acts on the events in screen order. Controls that the view disables do
// nothing; losing focus starts a Status job on a folder text that is not blank.
void apply_panel_events(InstallerApp& app, const PanelView& view, const PanelEvents& events,
                        const JobContext& context, const FolderPicker& pick_folder);

}  // namespace mx::installer
