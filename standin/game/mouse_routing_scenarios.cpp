// The mouse routing in the stand-in game's own window, run with the controls
// probe in the FidelityFX loader's place on a virtual display: every 50 ms
// the probe runs the step's focus and hooks and then the routing, in a menu
// with the menu pointer or in the game's view as the script's phase file
// says, and the game traces the menu pointer, its client area, the cursor's
// visibility and its clip.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "standin/game/game_image.h"
#include "standin/game/probe_window.h"
#include "standin/game/scenario.h"
#include "standin/supported_build.h"
#include "standin_action_hashes.h"

namespace mx::standin {
namespace {

// `mouse-routing --trace FILE --stop FILE --view FILE`: in a menu with the
// menu pointer until the view file appears, then in the game's view.
void mouse_routing(Expect& expect, const std::vector<std::string>& args) {
    const std::string trace = option(args, "--trace"), stop = option(args, "--stop"), view = option(args, "--view");
    place_controls_data(GameImage::current());
    auto start = probe<std::uint64_t (*)()>(expect, "mx_probe_start_controls");
    auto route = probe<std::uint64_t (*)(int)>(expect, "mx_probe_route_mouse");
    auto pointer = probe<void (*)(float*)>(expect, "mx_probe_menu_pointer_at");
    if (start == nullptr || route == nullptr || pointer == nullptr) return;
    expect.that((start() & 1) == 1, "the controls started");

    HWND window = open_window(L"MarlinoxStandinMouseRoutingGame", L"marlinox mouse routing game", 60, 80, 440, 340);

    std::string last;
    message_loop(stop, [&] {
        const bool in_view = exists(view);
        const std::uint64_t hooked = route(in_view ? 0 : 1);
        float at[2] = {};
        pointer(at);
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        CURSORINFO info{};
        info.cbSize = sizeof info;
        GetCursorInfo(&info);
        RECT clip{};
        GetClipCursor(&clip);
        char line[400];
        std::snprintf(line, sizeof line,
                      "hooked=%d view=%d x=%.4f y=%.4f origin=%ld,%ld size=%ld,%ld showing=%d clip=%ld,%ld,%ld,%ld "
                      "centre=%ld,%ld\n",
                      hooked != 0 ? 1 : 0, in_view ? 1 : 0, at[0], at[1], origin.x, origin.y, client.right,
                      client.bottom, (info.flags & CURSOR_SHOWING) != 0 ? 1 : 0, clip.left, clip.top, clip.right,
                      clip.bottom, origin.x + client.right / 2, origin.y + client.bottom / 2);
        if (line == last) return;
        last = line;
        if (FILE* f = std::fopen(trace.c_str(), "ab")) {
            std::fputs(line, f);
            std::fclose(f);
        }
    });
    DestroyWindow(window);
}

const ScenarioRegistration REGISTER_MOUSE_ROUTING{
    {"mouse-routing", "--trace FILE --stop FILE --view FILE", mouse_routing}};

}  // namespace
}  // namespace mx::standin
