// The host build's window: GLFW with OpenGL 3 and the toolkit's GLFW and
// OpenGL 3 backends.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <cstdio>
#include <string>

#include "installer/window/frame_schedule.h"
#include "installer/window/window_app.h"

namespace mx::installer {

namespace {

// The longest wait between frames while a job animates; an event ends the wait sooner.
constexpr double BUSY_FRAME_SECONDS = 1.0 / 60.0;

// Reads and clears GLFW's last error. The description belongs to GLFW and is lost at
// glfwTerminate, so it is returned as a copy and callers must ask before terminating.
std::string glfw_error_text() {
    const char* text = nullptr;
    int code = glfwGetError(&text);
    if (code == GLFW_NO_ERROR) return "the window can't be created";
    return text ? std::string(text) : "GLFW error " + std::to_string(code);
}

// The error box of a window-less start: standard error.
void show_error_box(std::string_view title, std::string_view text) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(),
                 static_cast<int>(text.size()), text.data());
}

// What the GLFW callbacks reach through the window's user pointer: plain functions can't capture
// the loop's locals.
struct LoopState {
    WindowApp* app = nullptr;
    FrameSchedule frames;
};

LoopState* state_of(GLFWwindow* window) { return static_cast<LoopState*>(glfwGetWindowUserPointer(window)); }

void on_event(GLFWwindow* window) {
    // The pointer is null until the loop's state is attached, so earlier events are ignored.
    if (LoopState* state = state_of(window)) state->frames.on_event();
}

// Set before the toolkit's backend, which calls them on after its own.
void watch_events(GLFWwindow* window) {
    glfwSetCursorPosCallback(window, [](GLFWwindow* w, double, double) { on_event(w); });
    glfwSetMouseButtonCallback(window, [](GLFWwindow* w, int, int, int) { on_event(w); });
    glfwSetScrollCallback(window, [](GLFWwindow* w, double, double) { on_event(w); });
    glfwSetKeyCallback(window, [](GLFWwindow* w, int, int, int, int) { on_event(w); });
    glfwSetCharCallback(window, [](GLFWwindow* w, unsigned int) { on_event(w); });
    glfwSetWindowFocusCallback(window, [](GLFWwindow* w, int) { on_event(w); });
    glfwSetCursorEnterCallback(window, [](GLFWwindow* w, int) { on_event(w); });
    glfwSetFramebufferSizeCallback(window, [](GLFWwindow* w, int, int) { on_event(w); });
    glfwSetWindowRefreshCallback(window, [](GLFWwindow* w) { on_event(w); });
}

// Turns the close into a request: GLFW's own flag is cleared and the loop ends by may_close(). The
// frames made due matter, as only a frame updates what animating() tells and shows the closing
// label.
void on_close(GLFWwindow* window) {
    on_event(window);
    glfwSetWindowShouldClose(window, GLFW_FALSE);
    if (LoopState* state = state_of(window); state && state->app) state->app->request_close();
}

// The backends' new-frame calls feed size, time and input to the toolkit, so they precede
// ImGui::NewFrame; app.frame() must lie between that and Render.
void draw_frame(GLFWwindow* window, WindowApp& app) {
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    app.frame();
    ImGui::Render();
    int width = 0, height = 0;
    // In pixels, which on a scaled display can be more than the window's size in screen
    // coordinates.
    glfwGetFramebufferSize(window, &width, &height);
    glViewport(0, 0, width, height);
    const ImVec4 clear = ImGui::GetStyleColorVec4(ImGuiCol_WindowBg);
    glClearColor(clear.x, clear.y, clear.z, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glfwSwapBuffers(window);
}

}  // namespace

std::optional<std::string> run_installer_window(WindowOptions options) {
    options = with_defaults(std::move(options));
    if (!glfwInit()) return glfw_error_text();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 0);
    // Hidden until the backends run, so a font failure never shows an empty window.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    std::string title(WINDOW_TITLE);
    GLFWwindow* window = glfwCreateWindow(WINDOW_WIDTH, WINDOW_HEIGHT, title.c_str(), nullptr, nullptr);
    if (window == nullptr) {
        std::string text = glfw_error_text();
        glfwTerminate();
        return text;
    }
    glfwSetWindowSizeLimits(window, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT, GLFW_DONT_CARE, GLFW_DONT_CARE);
    glfwMakeContextCurrent(window);
    // Acts on the current context, hence after glfwMakeContextCurrent. Buffer swaps then wait for
    // the display's refresh, which paces frames drawn without a wait.
    glfwSwapInterval(1);

    // Before create_app, which puts the fonts into this context.
    create_toolkit_context();

    // glfwPostEmptyEvent may be called from any thread. It ends the wait but runs no callback, so
    // it makes no frames due by itself; a frame follows because the app is animating while a job
    // is outstanding.
    auto repainter = std::make_shared<LoopRepainter>([] { glfwPostEmptyEvent(); });
    std::optional<std::string> failure;
    {
        // The app lives in this block, so its destructor waits for the workers before the context,
        // the window and GLFW go.
        auto created = create_app(std::move(options), repainter, show_error_box);
        if (!created) {
            failure = created.error();
        } else {
            WindowApp& app = *created.value();
            LoopState state{&app};
            glfwSetWindowUserPointer(window, &state);
            glfwSetWindowCloseCallback(window, on_close);
            watch_events(window);
            ImGui_ImplGlfw_InitForOpenGL(window, true);
            ImGui_ImplOpenGL3_Init("#version 130");
            glfwShowWindow(window);

            // Idle, the loop sleeps until an event or a worker's repaint request.
            while (!app.may_close()) {
                // One event while asleep makes 3 frames due: the first is drawn at once, two more
                // follow with polling only, then the count is 0 and the loop sleeps again.
                if (app.animating())
                    glfwWaitEventsTimeout(BUSY_FRAME_SECONDS);
                else if (state.frames.frames_due())
                    glfwPollEvents();
                else
                    glfwWaitEvents();
                // The wait may just have delivered the close, or the last worker may have ended,
                // so no further frame is drawn.
                if (app.may_close()) break;
                if (!state.frames.take_frame(app.animating())) continue;
                draw_frame(window, app);
                // Asks animating() again, since the frame may have taken the job's result; that
                // change makes 3 more frames due.
                state.frames.after_frame(app.animating());
            }
            // Takes the lock that request_repaint() holds while waking the loop, so after it no
            // worker can still be posting to GLFW.
            repainter->shut();
            // Needs the OpenGL context current and the toolkit's context alive, so both are
            // destroyed later.
            ImGui_ImplOpenGL3_Shutdown();
            ImGui_ImplGlfw_Shutdown();
        }
    }
    ImGui::DestroyContext();
    glfwDestroyWindow(window);
    glfwTerminate();
    return failure;
}

}  // namespace mx::installer
