// One frame of the main panel at the window's size, as the GUI thread builds
// it: the panel's decisions, the toolkit's layout and its draw lists (the
// painter's work on the graphics card is not in it).
#include <benchmark/benchmark.h>
#include <imgui.h>

#include "installer/panel.h"
#include "installer/window/window_panel.h"

namespace mx::installer {
namespace {

InstallerApp app_after_an_install() {
    InstallerApp app;
    app.folder = "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Game";
    FolderStatus status;
    status.game_exe = "C:\\Game\\Game.exe";
    status.loader = DllState::OursCurrent;
    status.loader_original_ok = true;
    status.quarn_on = true;
    status.own_files = {"C:\\Game\\marlinox.ini"};
    status.patched_copies = {"C:\\Game\\Game_marlinox.exe"};
    app.status = status;
    for (int i = 0; i < 40; ++i)
        app.log.push_back("step " + std::to_string(i) + ": wrote amd_fidelityfx_loader_xbox.dll (marlinox)");
    return app;
}

void frame(benchmark::State& state, bool busy) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(640.0f, 460.0f);
    io.DeltaTime = 1.0f / 60.0f;
    ImFont* text = io.Fonts->AddFontDefault();
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    PanelFonts fonts{text, text, text};
    InstallerApp app = app_after_an_install();
    for (auto _ : state) {
        ImGui::NewFrame();
        PanelView view = view_panel(busy, app);
        PanelEvents events = show_main_panel(view, app, fonts, BUSY_LABEL);
        benchmark::DoNotOptimize(events);
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    }
    ImGui::DestroyContext();
}

void BM_main_panel_frame_idle(benchmark::State& state) { frame(state, false); }
void BM_main_panel_frame_busy(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_main_panel_frame_idle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_main_panel_frame_busy)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mx::installer
