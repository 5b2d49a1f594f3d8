#include "installer/window/window_app.h"

#include <imgui.h>


#include "installer/window/picker.h"

namespace mx::installer {

void create_toolkit_context() {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.ConfigInputTextCursorBlink = false;  // a blinking caret would need frames while idle
    ImGui::StyleColorsDark();
}

namespace {

constexpr float TEXT_SIZE = 16.0f;
constexpr float HEADING_SIZE = 24.0f;
constexpr float LOG_SIZE = 15.0f;

// Latin with its extensions, Greek and Cyrillic (folder names), general
// punctuation (the ellipsis of the labels), currency, arrows, box drawing
// and the replacement character of names that cannot be shown.
const ImWchar GLYPH_RANGES[] = {
    0x0020, 0x024F, 0x0370, 0x04FF, 0x2000, 0x206F, 0x20A0, 0x20CF,
    0x2190, 0x21FF, 0x2500, 0x25FF, 0xFFFD, 0xFFFD, 0,
};

// One toolkit font from a family: the first face for every character it has,
// each later one only for the characters still missing.
ImFont* add_family(FontSet& set, const std::vector<std::string>& family, float size) {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    ImFont* font = nullptr;
    for (const std::string& name : family) {
        auto found = set.fonts.find(name);
        if (found == set.fonts.end() || found->second.bytes.empty()) continue;
        FontData& data = found->second;
        ImFontConfig config;
        config.FontDataOwnedByAtlas = false;  // the set keeps the bytes
        config.FontNo = data.face_index;
        config.GlyphOffset = ImVec2(data.offset_x, data.offset_y);
        config.MergeMode = font != nullptr;
        config.OversampleH = 2;
        config.OversampleV = 1;
        ImFont* added = atlas->AddFontFromMemoryTTF(data.bytes.data(), static_cast<int>(data.bytes.size()),
                                                    size * data.scale, &config, GLYPH_RANGES);
        if (font == nullptr) font = added;
    }
    return font;
}

}  // namespace

void LoopRepainter::request_repaint() {
    std::lock_guard guard(lock_);
    if (wake_) wake_();
}

void LoopRepainter::shut() {
    std::lock_guard guard(lock_);
    wake_ = nullptr;
}

WindowApp::WindowApp(WindowOptions options, std::shared_ptr<Repainter> repainter, FontSet fonts)
    : context_{std::make_shared<const FolderOperations>(std::move(options.operations)), std::move(repainter),
               std::make_shared<WorkerCount>()},
      pick_folder_(std::move(options.pick_folder)),
      first_job_(options.first_job),
      fonts_(std::move(fonts)) {
    app_.folder = std::move(options.folder);
}

WindowApp::~WindowApp() {
    // Workers write the game folder; the process must not end under them.
    context_.workers->wait_until_none();
}

Expected<void, std::string> WindowApp::install_fonts() {
    ImFontAtlas* atlas = ImGui::GetIO().Fonts;
    atlas->Clear();
    panel_fonts_.text = add_family(fonts_, fonts_.proportional, TEXT_SIZE);
    panel_fonts_.heading = add_family(fonts_, fonts_.proportional, HEADING_SIZE);
    panel_fonts_.log = add_family(fonts_, fonts_.monospace, LOG_SIZE);
    if (panel_fonts_.text == nullptr || !atlas->Build()) return std::string("the fonts can't be read");
    ImGui::GetIO().FontDefault = panel_fonts_.text;
    return {};
}

void WindowApp::frame() {
    if (first_job_) {
        start_job(app_, *first_job_, context_);
        first_job_.reset();
    }
    bool job_outstanding = take_job_result(app_);
    // Closing waits for every worker, a replaced one too; nothing may start meanwhile.
    bool waiting_to_close = closing_ && context_.workers->any_running();
    busy_ = job_outstanding || waiting_to_close;
    PanelView view = view_panel(busy_, app_);
    PanelEvents events =
        show_main_panel(view, app_, panel_fonts_, waiting_to_close ? CLOSING_LABEL : BUSY_LABEL);
    apply_panel_events(app_, view, events, context_, pick_folder_);
    busy_ = busy_ || app_.receiver.has_value();
}

Expected<std::unique_ptr<WindowApp>, std::string> create_app(WindowOptions options,
                                                            std::shared_ptr<Repainter> repainter,
                                                            const ErrorBox& show_error) {
    auto fonts = load_system_fonts();
    if (!fonts) {
        show_error(WINDOW_TITLE, window_failure_message(fonts.error()));
        return fonts.error();
    }
    auto app = std::make_unique<WindowApp>(std::move(options), std::move(repainter), std::move(fonts.value()));
    auto installed = app->install_fonts();
    if (!installed) return installed.error();
    return app;
}

WindowOptions with_defaults(WindowOptions options) {
    if (!options.pick_folder) options.pick_folder = pick_native_folder;
    return options;
}

std::optional<std::string> run_installer_window() {
    WindowOptions options;
    options.operations = shipped_operations();
    return run_installer_window(std::move(options));
}

}  // namespace mx::installer
