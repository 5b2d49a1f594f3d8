#pragma once
// What both window backends share: the application inside the window (its
// fonts, its state, one frame of it) and the closing rule. A backend owns the
// native window, the event loop and the painter.

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "installer/fonts.h"
#include "installer/io_error.h"
#include "installer/window/window.h"
#include "installer/window/window_panel.h"

namespace mx::installer {

// The toolkit's context as both window backends set it up: no settings file,
// keyboard navigation, a steady caret (a blinking one would need frames while
// idle), the dark style.
void create_toolkit_context();

inline constexpr int WINDOW_WIDTH = 640;
inline constexpr int WINDOW_HEIGHT = 460;
inline constexpr int WINDOW_MIN_WIDTH = 480;
inline constexpr int WINDOW_MIN_HEIGHT = 360;

// A repaint request that the backend can switch off before it tears the
// window down, so a late worker never reaches a closed event loop.
class LoopRepainter : public Repainter {
public:
    explicit LoopRepainter(std::function<void()> wake) : wake_(std::move(wake)) {}
    void request_repaint() override;
    void shut();

private:
    std::mutex lock_;
    std::function<void()> wake_;
};

class WindowApp {
public:
    WindowApp(WindowOptions options, std::shared_ptr<Repainter> repainter, FontSet fonts);
    ~WindowApp();
    WindowApp(const WindowApp&) = delete;
    WindowApp& operator=(const WindowApp&) = delete;

    // Hands the font set to the current toolkit context; the failure's text
    // when the toolkit cannot read the fonts.
    Expected<void, std::string> install_fonts();

    // One frame between the toolkit's new frame and its render.
    void frame();

    // A job is outstanding or the window waits for one: keep drawing.
    bool animating() const { return busy_; }

    // The user closed the window: it closes once no worker runs any more.
    void request_close() { closing_ = true; }
    bool may_close() const { return closing_ && !context_.workers->any_running(); }

private:
    InstallerApp app_;
    JobContext context_;
    FolderPicker pick_folder_;
    std::optional<JobKind> first_job_;
    FontSet fonts_;
    PanelFonts panel_fonts_;
    bool busy_ = false;
    bool closing_ = false;
};

// The toolkit calls it once the window exists: loads the system's fonts; on
// failure shows the message box (through show_error) and fails with the
// font text.
using ErrorBox = std::function<void(std::string_view title, std::string_view text)>;
Expected<std::unique_ptr<WindowApp>, std::string> create_app(WindowOptions options,
                                                            std::shared_ptr<Repainter> repainter,
                                                            const ErrorBox& show_error);

// Shared defaults of both backends' entry.
WindowOptions with_defaults(WindowOptions options);

}  // namespace mx::installer
