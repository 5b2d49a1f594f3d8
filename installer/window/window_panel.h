#pragma once
// The main panel drawn with the GUI toolkit, top to bottom as the window
// shows it. Every decision comes from the PanelView; drawing only lays out
// and reports what the user did.

#include <string_view>

#include "installer/app.h"
#include "installer/panel.h"

struct ImFont;

namespace mx::installer {

struct PanelFonts {
    ImFont* text = nullptr;
    ImFont* heading = nullptr;
    ImFont* log = nullptr;
};

// Inside the current frame; fills the whole window. The folder field edits
// app.folder directly; everything else the user did comes back as events.
PanelEvents show_main_panel(const PanelView& view, InstallerApp& app, const PanelFonts& fonts,
                            std::string_view busy_label);

}  // namespace mx::installer
