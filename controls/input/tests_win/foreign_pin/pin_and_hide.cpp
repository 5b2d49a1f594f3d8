// pin-and-hide --work FOLDER --title TITLE --rounds N
//
// Another program beside the game, as the programs that run a game pin and
// hide its cursor: each round, once the game's menu shows its arrow and the
// check's mouse moves where it should (the check's `go-<i>` in the work
// folder), it waits a round's own time, so
// the pins fall at every point of the controls' check period, hides the
// game's cursor (a hide from outside the game's process takes the game
// thread's input state, joined for the moment), pins the cursor 1 x 1 where
// the arrow is, and writes `pinned-<i>`: the performance counter's time of
// the pin in ms, whether the input states were joined, the display count
// its hide left, whether the clip was taken, and the clip and visibility it
// read back (the controls may be freeing the arrow already, when the pin
// brought the window a message).
// The input states stay joined until the game's `round-<i>`.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

std::string option(int argc, char** argv, const char* name) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
    return {};
}

double clock_ms() {
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

bool exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

bool wait_for(const std::string& path, DWORD limit_ms) {
    const ULONGLONG until = GetTickCount64() + limit_ms;
    while (!exists(path)) {
        if (GetTickCount64() > until) return false;
        Sleep(2);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string work = option(argc, argv, "--work");
    const std::string title = option(argc, argv, "--title");
    const int rounds = std::atoi(option(argc, argv, "--rounds").c_str());
    std::wstring wide(title.begin(), title.end());
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a message queue, for joining input states

    for (int i = 1; i <= rounds; ++i) {
        const std::string n = std::to_string(i);
        if (!wait_for(work + "\\go-" + n, 120000)) {
            std::printf("pin-and-hide: round %d: the check never said to go\n", i);
            return 1;
        }
        Sleep(static_cast<DWORD>((i * 53) % 250));
        HWND game = FindWindowW(nullptr, wide.c_str());
        const DWORD game_thread = game != nullptr ? GetWindowThreadProcessId(game, nullptr) : 0;
        const BOOL joined = game_thread != 0 && AttachThreadInput(GetCurrentThreadId(), game_thread, TRUE);
        int count = 0;
        for (int k = 0; k < 64 && (count = ShowCursor(FALSE)) >= 0; ++k) {
        }
        POINT at{};
        GetCursorPos(&at);
        const RECT pin{at.x, at.y, at.x + 1, at.y + 1};
        const BOOL clipped = ClipCursor(&pin);
        const double pinned_at = clock_ms();
        RECT back{};
        GetClipCursor(&back);
        CURSORINFO info{};
        info.cbSize = sizeof info;
        GetCursorInfo(&info);

        char line[200];
        std::snprintf(line, sizeof line, "at=%.3f joined=%d count=%d clipped=%d clip=%ld,%ld,%ld,%ld showing=%d\n",
                      pinned_at, joined ? 1 : 0, count, clipped ? 1 : 0, back.left, back.top, back.right, back.bottom,
                      (info.flags & CURSOR_SHOWING) != 0 ? 1 : 0);
        const std::string path = work + "\\pinned-" + n;
        const std::string partial = path + ".tmp";
        if (FILE* f = std::fopen(partial.c_str(), "wb")) {
            std::fputs(line, f);
            std::fclose(f);
            MoveFileExA(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
        }
        std::printf("pin-and-hide: round %d: %s", i, line);
        std::fflush(stdout);
        // Joined until the round ends: the hide is in the game thread's
        // input state, which the game reads its cursor from.
        wait_for(work + "\\round-" + n, 120000);
        if (joined) AttachThreadInput(GetCurrentThreadId(), game_thread, FALSE);
    }
    return 0;
}
