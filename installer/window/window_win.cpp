// The Windows build's window: a Win32 window with a WGL OpenGL context and
// the toolkit's Win32 and OpenGL 3 backends.
#include <windows.h>
#include <GL/gl.h>

#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_win32.h>

#include <string>

#include "installer/window/frame_schedule.h"
#include "installer/window/input_batch.h"
#include "installer/window/window_app.h"
#include "installer/wide_text.h"

// The backend's header leaves this declaration to its users, to avoid including windows.h itself.
extern IMGUI_IMPL_API LRESULT ImGui_ImplWin32_WndProcHandler(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);

namespace mx::installer {

namespace {

constexpr int FRAMES_AFTER_EVENT = 3;
// The longest wait between frames while a job animates, about 60 frames a second.
constexpr DWORD BUSY_FRAME_MS = 16;
// The range from WM_APP up is left to applications, so no system message has this number.
constexpr UINT REPAINT_MESSAGE = WM_APP + 1;
constexpr wchar_t WINDOW_CLASS[] = L"MarlinoxInstallerWindow";
// Used both to create the window and to compute its outer size; the two must agree or the inside
// gets the wrong size.
constexpr DWORD WINDOW_STYLE = WS_OVERLAPPEDWINDOW;



// "{step}: {system's words}" for the error of the last failed call.
std::string failure(std::string_view step) {
    // Read first, as later calls may overwrite the thread's error code.
    DWORD code = GetLastError();
    wchar_t* wide = nullptr;
    // With ALLOCATE_BUFFER the system stores a buffer of its own through the pointer's address,
    // hence the cast and the LocalFree. If it has no text for the code, the pointer stays null and
    // the number is shown, such as "error 5".
    FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&wide), 0, nullptr);
    std::string text = wide ? utf8_of(wide) : "error " + std::to_string(code);
    if (wide) LocalFree(wide);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    return std::string(step) + ": " + text;
}

void show_error_box(std::string_view title, std::string_view text) {
    std::wstring wide_title = wide_of(title);
    std::wstring wide_text = wide_of(text);
    // Blocks until the user dismisses it. It has no owner, as the main window is still hidden when
    // the fonts fail.
    MessageBoxW(nullptr, wide_text.c_str(), wide_title.c_str(), MB_OK | MB_ICONERROR);
}

struct LoopState {
    WindowApp* app = nullptr;
    FrameSchedule frames;
};

LoopState* loop_state = nullptr;  // the GUI thread's one window, once its backends run

// The window's full size for a given inside. The rectangle grows outward from 0,0, so left and top
// turn negative: with borders of 8 and a caption of 31, 640 x 460 becomes -8,-31 to 648,468, which
// is 656 x 499.
SIZE outer_size(int width, int height) {
    RECT rect{0, 0, width, height};
    AdjustWindowRectEx(&rect, WINDOW_STYLE, FALSE, 0);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// Messages after which the window may look different. Others (hit tests,
// cursor queries, which some systems send a few times a second on their own)
// draw nothing, so that an idle window stays asleep.
bool may_change_view(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) || (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) ||
           msg == WM_MOUSELEAVE || msg == WM_SIZE || msg == WM_SETFOCUS || msg == WM_KILLFOCUS ||
           msg == WM_ACTIVATE || msg == WM_ACTIVATEAPP || msg == WM_PAINT || msg == WM_CLOSE ||
           msg == WM_DISPLAYCHANGE || msg == REPAINT_MESSAGE;
}

// Records what happened and draws nothing; frames come from the loop. Windows also calls it
// directly, during window creation or from a dialog's own message loop, so it can't assume that
// pump_messages is its caller.
LRESULT CALLBACK window_procedure(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    // Counted before the toolkit sees the message, since a message the toolkit handles returns on
    // the next line.
    if (loop_state && may_change_view(msg)) loop_state->frames.on_event();
    if (loop_state && ImGui_ImplWin32_WndProcHandler(hwnd, msg, wparam, lparam)) return 1;
    switch (msg) {
    case WM_CLOSE:
        // The loop destroys the window once no job runs any more.
        if (loop_state && loop_state->app) loop_state->app->request_close();
        // Not passed on, because DefWindowProcW would destroy the window at once, even with
        // workers running.
        return 0;
    case WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<MINMAXINFO*>(lparam);
        // The limit applies to the outer size, while the constants give the inside. This also
        // works during creation, when loop_state is null.
        SIZE least = outer_size(WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
        info->ptMinTrackSize = {least.cx, least.cy};
        return 0;
    }
    case WM_SYSCOMMAND:
        // The system uses the low four bits of wparam itself, so they are masked off before
        // comparing.
        if ((wparam & 0xfff0) == SC_KEYMENU) return 0;  // no menu bar to open with Alt
        break;
    case WM_DESTROY:
        // Makes pump_messages return false, which ends the loop if the window was destroyed while
        // it ran.
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    // WM_PAINT ends here too: the default handling marks the window as painted, without which the
    // message would keep coming.
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// Bare handles with no destructor, so copies are harmless and destroy_gl_window must be called
// exactly once.
struct GlWindow {
    HWND hwnd = nullptr;
    HDC dc = nullptr;
    HGLRC gl = nullptr;
};

// Returns a hidden window whose OpenGL context is current on this thread. The order is fixed: the
// context needs a device context that already has its pixel format.
Expected<GlWindow, std::string> create_gl_window(HINSTANCE instance) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // The window keeps one device context for life, so the pixel format and the OpenGL context
    // stay tied to the one held in GlWindow.
    window_class.style = CS_OWNDC;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    window_class.lpszClassName = WINDOW_CLASS;
    if (RegisterClassExW(&window_class) == 0) return failure("registering the window class");

    std::wstring title = wide_of(WINDOW_TITLE);
    SIZE size = outer_size(WINDOW_WIDTH, WINDOW_HEIGHT);
    GlWindow w;
    w.hwnd = CreateWindowExW(0, WINDOW_CLASS, title.c_str(), WINDOW_STYLE, CW_USEDEFAULT, CW_USEDEFAULT, size.cx,
                             size.cy, nullptr, nullptr, instance, nullptr);
    if (w.hwnd == nullptr) return failure("creating the window");
    w.dc = GetDC(w.hwnd);
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof(format);
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    int chosen = ChoosePixelFormat(w.dc, &format);
    if (chosen == 0 || !SetPixelFormat(w.dc, chosen, &format)) {
        // The text is taken before the clean-up, whose calls could replace the error code.
        std::string text = failure("choosing an OpenGL pixel format");
        DestroyWindow(w.hwnd);
        return text;
    }
    w.gl = wglCreateContext(w.dc);
    if (w.gl == nullptr || !wglMakeCurrent(w.dc, w.gl)) {
        std::string text = failure("creating the OpenGL context");
        // Null when creation itself failed; set when only making it current failed.
        if (w.gl) wglDeleteContext(w.gl);
        DestroyWindow(w.hwnd);
        return text;
    }
    return w;
}

void destroy_gl_window(GlWindow& w, HINSTANCE instance) {
    // The context is made non-current before it is deleted, and the device context is released
    // while its window still exists.
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(w.gl);
    ReleaseDC(w.hwnd, w.dc);
    DestroyWindow(w.hwnd);
    // Take the WM_QUIT that WM_DESTROY posted, so it does not reach a later loop.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // Fails while a window of the class exists, so it follows DestroyWindow; a later run can then
    // register the name again.
    UnregisterClassW(WINDOW_CLASS, instance);
}

// The toolkit takes its input and size in the new-frame calls, and app.frame() must lie between
// ImGui::NewFrame and Render.
void draw_frame(const GlWindow& w, WindowApp& app) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplWin32_NewFrame();
    ImGui::NewFrame();
    app.frame();
    ImGui::Render();
    RECT client{};
    GetClientRect(w.hwnd, &client);
    glViewport(0, 0, client.right - client.left, client.bottom - client.top);
    const ImVec4 clear = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    SwapBuffers(w.dc);
}

// False once WM_QUIT came. Stops after a press, which a frame must see
// before its release comes (the messages left wait for the next pump).
bool pump_messages() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) return false;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        // With a press and its release queued, this pump handles only the press. The press also
        // made frames due, so the loop skips WaitMessage, which would not wake for messages
        // already in the queue when last checked, and the next pump takes the release.
        if (frame_before_next_message(msg.message)) break;
    }
    return true;
}

}  // namespace

std::optional<std::string> run_installer_window(WindowOptions options) {
    options = with_defaults(std::move(options));
    HINSTANCE instance = GetModuleHandleW(nullptr);
    auto created_window = create_gl_window(instance);
    if (!created_window) return created_window.error();
    GlWindow w = created_window.value();
    HWND hwnd = w.hwnd;

    create_toolkit_context();

    // PostMessageW may be called from any thread and does not wait; the message both wakes the
    // loop and makes frames due.
    auto repainter = std::make_shared<LoopRepainter>([hwnd] { PostMessageW(hwnd, REPAINT_MESSAGE, 0, 0); });
    // From here on this name hides the failure() function above.
    std::optional<std::string> failure;
    {
        // The app lives in this block, so its destructor waits for the workers before the
        // toolkit's context and the window go.
        auto created = create_app(std::move(options), repainter, show_error_box);
        if (!created) {
            failure = created.error();
        } else {
            WindowApp& app = *created.value();
            LoopState state{.app = &app, .frames = {}};
            ImGui_ImplWin32_Init(hwnd);
            ImGui_ImplOpenGL3_Init("#version 130");
            // Set only after both backends are up, since window_procedure passes messages to the
            // toolkit as soon as it is non-null.
            loop_state = &state;
            ShowWindow(hwnd, SW_SHOWDEFAULT);
            UpdateWindow(hwnd);

            // Idle, the loop sleeps in WaitMessage until input or a worker's repaint request.
            while (!app.may_close()) {
                // Three cases: animating waits at most one frame's time, frames due means no wait,
                // and otherwise the thread sleeps until a message comes.
                if (app.animating())
                    MsgWaitForMultipleObjects(0, nullptr, FALSE, BUSY_FRAME_MS, QS_ALLINPUT);
                else if (!state.frames.frames_due())
                    WaitMessage();
                // WM_QUIT leaves the loop even while workers run; the app's destructor then waits
                // for them.
                if (!pump_messages()) break;
                if (app.may_close()) break;
                // A wake-up by a message that can't change the view, such as a hit test, ends here
                // and goes back to waiting.
                if (!state.frames.take_frame(app.animating())) continue;
                draw_frame(w, app);
                // Asks animating() again after the frame, which may have taken a job's result; the
                // end of a job makes 3 more frames due.
                state.frames.after_frame(app.animating());
            }
            repainter->shut();
            // State is a local of this block and DestroyWindow still sends messages, so the
            // procedure must stop using it and the toolkit before either goes.
            loop_state = nullptr;
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplWin32_Shutdown();
        }
    }
    ImGui::DestroyContext();
    // Last, because shutting down the OpenGL backend needs the context still current.
    destroy_gl_window(w, instance);
    return failure;
}

}  // namespace mx::installer
