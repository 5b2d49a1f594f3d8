/*
 * Constructing a FakeUser32 writes the addresses of its static functions into the shared function
 * cells, so code that calls through those cells lands here. The functions find their state through
 * `current`, which means one instance at a time, alive for as long as such code may run. A test
 * sets fields to choose the answers, runs the code, then reads the recording vectors and counters.
 * Posted messages only pile up until deliver_posted() hands them to the real game_window_proc,
 * while send() calls that procedure at once. Destruction clears the cells and puts the shared
 * records back.
 */
#pragma once
// Fake user32 (and the few kernel32 functions beside it) for the raw-input
// thread, the game-window procedure and the cursor policy: a simulated
// cursor (position, display count, clip, image), the foreground window, the
// mouse buttons held, the game window's client area, the previous window
// procedure, posted messages and raw-input records. Every call that changes
// something is recorded. Header-only, so tests and benchmarks share it.

#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "controls/input/cursor_policy.h"
#include "controls/input/window_procedure.h"
#include "controls/step/config_group.h"
#include "controls/input/window_cells.h"
#include "controls/exchange/mouse_exchange.h"
#include "controls/exchange/window_hook.h"
#include "host/input/cursor.h"
#include "host/tests/fake_win.h"
#include "host/win/win_cells.h"

namespace mx::controls::testing {

using namespace win_window;

inline win::Handle handle(std::uintptr_t v) { return reinterpret_cast<win::Handle>(v); }

// The three handles differ so that a recorded one tells which window was meant; nothing here
// dereferences them.
constexpr std::uintptr_t GAME_WINDOW = 0x6A3E;
constexpr std::uintptr_t OTHER_WINDOW = 0x07E4;
constexpr std::uintptr_t RAW_WINDOW = 0x4A30;
// What the clip falls back to when clip_cursor gets null. The starting cursor position, 960,540,
// is its centre.
constexpr win::Rect SCREEN{0, 0, 1920, 1080};

// One raw-input record as GetRawInputData hands it over.
struct RawRecord {
    // A result below 48 also shortens the copy: 40 hands over 40 bytes and returns 40. The error
    // value still copies all 48 bytes before it is returned.
    std::uint32_t result = 48;  // the call's result; 0xFFFFFFFF is its error value
    std::uint32_t type = 0;     // RIM_TYPEMOUSE
    std::uint16_t mouse_flags = 0;
    std::uint16_t button_flags = 0;
    std::int32_t dx = 0;
    std::int32_t dy = 0;
};

struct FakeUser32 {
    // The Win32 signatures leave no room for a context argument, so the static functions reach the
    // instance through this pointer. It is null outside the instance's lifetime, and a call made
    // then would dereference null.
    static inline FakeUser32* current = nullptr;

    // ---- the cursor -------------------------------------------------------
    win::Point cursor{960, 540};
    // Calls nest as in Windows: from 0, two hides give -2, and it takes two shows before the
    // cursor is visible again.
    int display_count = 0;  // the cursor shows while >= 0
    std::uintptr_t image = 0x1;  // the cursor image (SetCursor)
    // While this is empty, get_clip_cursor returns 0 and leaves the caller's rectangle untouched.
    // The next clip_cursor call fills it again, even a freeing one.
    std::optional<win::Rect> clip = SCREEN;  // none: GetClipCursor fails
    std::vector<std::optional<win::Rect>> clip_calls;  // ClipCursor's rectangles (none = freed)
    // Asking for bottom 800 with 1 here makes get_clip_cursor report 801, while clip_calls keeps
    // the 800 that was asked for. Code that compares the two sees a clip that differs from its
    // own.
    std::int32_t clip_grows_bottom = 0;  // the system's clip reaches this much below the one asked for
    std::vector<win::Point> set_positions;
    std::vector<bool> show_calls;  // ShowCursor's arguments, in order
    std::size_t set_cursor_calls = 0;
    // Calls that ask the system (cursor, clip, client area, foreground,
    // keys): each is a server round trip under Wine.
    std::size_t queries = 0;
    // GetCursorPos and GetCursorInfo calls alone.
    std::size_t cursor_queries = 0;
    // GetClientRect calls alone.
    std::size_t client_queries = 0;

    // ---- windows ----------------------------------------------------------
    std::uintptr_t foreground = GAME_WINDOW;
    bool iconic = false;
    // With the origin below, this area covers 100,200 to 900,800 on the screen.
    win::Rect client{0, 0, 800, 600};  // GetClientRect of the game window
    win::Point origin{100, 200};       // its client origin on the screen
    std::set<int> keys_down;           // GetAsyncKeyState's held keys

    // ---- the previous procedure and messages --------------------------------
    LResult previous_result = 0;
    std::vector<std::uint32_t> previous_calls;  // messages passed on, in order
    std::vector<std::uint32_t> default_calls;   // DefWindowProcW's messages
    std::vector<std::pair<std::uintptr_t, std::uint32_t>> posted;
    std::map<std::uintptr_t, std::int64_t> window_procs;  // GetWindowLongPtrW(GWLP_WNDPROC)
    std::vector<std::pair<std::uintptr_t, std::int64_t>> procedure_sets;

    // ---- raw input and the thread's window ------------------------------------
    std::map<std::uintptr_t, RawRecord> records;  // by HRAWINPUT
    // Recorded before the arguments are checked, so refused reads appear here too.
    std::vector<std::uint32_t> read_sizes;  // the size handed to each read
    bool class_fails = false;
    win::Dword class_error = 0;  // GetLastError after a failed registration
    bool window_fails = false;
    bool devices_fail = false;
    std::vector<RawInputDevice> registrations;
    std::vector<win::Handle> create_parents;
    std::vector<std::u16string> class_names;
    WindowProc class_procedure = nullptr;
    // An empty queue makes get_message return 0, which is GetMessageW's answer for WM_QUIT, so a
    // message loop ends instead of blocking the test.
    std::vector<Message> queue;  // GetMessageW hands these out, then ends the loop
    std::vector<std::int32_t> priorities;
    std::vector<std::uintptr_t> thread_bodies;  // CreateThread's bodies (not run)
    bool thread_fails = false;

    static std::int32_t MX_WINAPI show_cursor(win::Bool show) {
        current->show_calls.push_back(show != 0);
        // ShowCursor returns the count after the change, hence the prefix operators.
        return show ? ++current->display_count : --current->display_count;
    }
    static win::Bool MX_WINAPI get_cursor_info(win::CursorInfo* info) {
        ++current->queries;
        ++current->cursor_queries;
        // CURSORINFO is 24 bytes in a 64-bit build and the caller must fill in the size first. A
        // refused call has already been counted as a query.
        if (info->size != 24) return 0;
        info->flags = current->display_count >= 0 ? win::CURSOR_SHOWING : 0;
        info->position = current->cursor;
        return 1;
    }
    // The return value is null whatever image was set before, so the current image can be read
    // only from `image`. A null cursor is stored as 0.
    static win::Handle MX_WINAPI set_cursor(win::Handle cursor) {
        ++current->set_cursor_calls;
        current->image = reinterpret_cast<std::uintptr_t>(cursor);
        return nullptr;
    }
    // The id is a small integer carried in a pointer, as MAKEINTRESOURCE makes it, so it is used
    // as a number and never read as a string.
    static win::Handle MX_WINAPI load_cursor(win::Handle, const char16_t* id) {
        return handle(0xA000 + reinterpret_cast<std::uintptr_t>(id));  // the arrow: 0x17F00
    }
    static win::Bool MX_WINAPI get_cursor_pos(win::Point* p) {
        ++current->queries;
        ++current->cursor_queries;
        *p = current->cursor;
        return 1;
    }
    // The position is taken as given, without being held inside the clip or the screen.
    static win::Bool MX_WINAPI set_cursor_pos(std::int32_t x, std::int32_t y) {
        current->set_positions.push_back({x, y});
        current->cursor = {x, y};
        return 1;
    }
    static win::Bool MX_WINAPI get_client_rect(win::Handle, win::Rect* r) {
        ++current->queries;
        ++current->client_queries;
        *r = current->client;
        return 1;
    }
    // Only the origin is added and the window is ignored. Unlike get_client_rect, this does not
    // count as a query.
    static win::Bool MX_WINAPI client_to_screen(win::Handle, win::Point* p) {
        p->x += current->origin.x;
        p->y += current->origin.y;
        return 1;
    }
    static win::Bool MX_WINAPI get_clip_cursor(win::Rect* r) {
        ++current->queries;
        if (!current->clip) return 0;
        *r = *current->clip;
        return 1;
    }
    static win::Bool MX_WINAPI clip_cursor(const win::Rect* r) {
        // The request is recorded before the growth below is applied, and a null pointer is kept
        // as an empty entry, so a freed clip stays distinct from a clip to the whole screen.
        current->clip_calls.push_back(r ? std::optional<win::Rect>(*r) : std::nullopt);
        current->clip = r ? *r : SCREEN;
        if (r) current->clip->bottom += current->clip_grows_bottom;
        return 1;
    }
    static win::Handle MX_WINAPI get_foreground_window() {
        ++current->queries;
        return handle(current->foreground);
    }
    static win::Bool MX_WINAPI is_iconic(win::Handle) {
        ++current->queries;
        return current->iconic ? 1 : 0;
    }
    static std::int16_t MX_WINAPI get_async_key_state(std::int32_t key) {
        ++current->queries;
        // The high bit means the key is held now, which makes the 16-bit result negative. The low
        // "pressed since" bit is never set.
        return current->keys_down.count(key) ? static_cast<std::int16_t>(0x8000) : 0;
    }

    // The procedure passed in is not called. That is what lets the constructor use a made-up
    // address as the previous procedure: the message is only noted.
    static LResult MX_WINAPI call_window_proc(WindowProc, win::Handle, std::uint32_t message, WParam, LParam) {
        current->previous_calls.push_back(message);
        return current->previous_result;
    }
    static LResult MX_WINAPI def_window_proc(win::Handle, std::uint32_t message, WParam, LParam) {
        current->default_calls.push_back(message);
        // A value unlike previous_result's default of 0, so a test can tell which of the two
        // procedures answered.
        return 0x5EF;
    }
    // Only the window and message number are kept, so the parameters are lost to a later
    // deliver_posted().
    static win::Bool MX_WINAPI post_message(win::Handle window, std::uint32_t message, WParam, LParam) {
        current->posted.emplace_back(reinterpret_cast<std::uintptr_t>(window), message);
        return 1;
    }
    static std::int64_t MX_WINAPI get_window_long_ptr(win::Handle window, std::int32_t index) {
        if (index != GWLP_WNDPROC) return 0;
        auto it = current->window_procs.find(reinterpret_cast<std::uintptr_t>(window));
        return it == current->window_procs.end() ? 0 : it->second;
    }
    static std::int64_t MX_WINAPI set_window_long_ptr(win::Handle window, std::int32_t index, std::int64_t value) {
        if (index != GWLP_WNDPROC) return 0;
        auto w = reinterpret_cast<std::uintptr_t>(window);
        current->procedure_sets.emplace_back(w, value);
        // operator[] creates a missing entry as 0, so the first set on an unknown window returns
        // 0. For the game window the first set returns 0x140001000.
        std::int64_t old = current->window_procs[w];
        current->window_procs[w] = value;
        return old;
    }

    static std::uint32_t MX_WINAPI get_raw_input_data(win::Handle raw, std::uint32_t command, void* data,
                                                      std::uint32_t* size, std::uint32_t header_size) {
        current->read_sizes.push_back(*size);
        // A wrong command, a wrong header size or an unknown handle gives the error value and
        // leaves the caller's buffer untouched.
        if (command != RID_INPUT || header_size != RAW_HEADER_SIZE) return 0xFFFFFFFF;
        auto it = current->records.find(reinterpret_cast<std::uintptr_t>(raw));
        if (it == current->records.end()) return 0xFFFFFFFF;
        const RawRecord& r = it->second;
        // Zeroed first, so the parts of the record that RawRecord does not describe read as 0.
        unsigned char bytes[48] = {};
        std::memcpy(bytes + RAW_OFFSET_TYPE, &r.type, 4);
        std::memcpy(bytes + RAW_OFFSET_MOUSE_FLAGS, &r.mouse_flags, 2);
        std::memcpy(bytes + RAW_OFFSET_BUTTON_FLAGS, &r.button_flags, 2);
        std::memcpy(bytes + RAW_OFFSET_LAST_X, &r.dx, 4);
        std::memcpy(bytes + RAW_OFFSET_LAST_Y, &r.dy, 4);
        // The buffer must hold 48 bytes unless the record's result is smaller. The test for the
        // error value keeps it from being taken as a length.
        std::memcpy(data, bytes, r.result != 0xFFFFFFFF && r.result < 48 ? r.result : 48);
        return r.result;
    }
    static std::uint16_t MX_WINAPI register_class_ex(const WindowClass* c) {
        // WNDCLASSEXW is 80 bytes in a 64-bit build; another size is refused and nothing is
        // recorded.
        if (c->size != 80) return 0;
        current->class_names.emplace_back(c->class_name);
        current->class_procedure = c->procedure;
        // The name and procedure are already stored here, so even with class_fails set a test can
        // see what was asked for and dispatch_message has a procedure to call.
        return current->class_fails ? 0 : 0xC0DE;
    }
    static win::Dword MX_WINAPI get_last_error() { return current->class_error; }
    static win::Handle MX_WINAPI create_window_ex(win::Dword, const char16_t*, const char16_t*, win::Dword,
                                                  std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                                                  win::Handle parent, win::Handle, win::Handle, void*) {
        current->create_parents.push_back(parent);
        return current->window_fails ? nullptr : handle(RAW_WINDOW);
    }
    static win::Bool MX_WINAPI register_raw_input_devices(const RawInputDevice* devices, std::uint32_t count,
                                                          std::uint32_t size) {
        // Accepts exactly one RAWINPUTDEVICE, 16 bytes in a 64-bit build. A call refused here
        // leaves no trace, whereas one failed through devices_fail is still recorded.
        if (count != 1 || size != 16) return 0;
        current->registrations.push_back(devices[0]);
        return current->devices_fail ? 0 : 1;
    }
    static win::Bool MX_WINAPI get_message(Message* msg, win::Handle, std::uint32_t, std::uint32_t) {
        if (current->queue.empty()) return 0;
        *msg = current->queue.front();
        current->queue.erase(current->queue.begin());
        return 1;
    }
    static LResult MX_WINAPI dispatch_message(const Message* msg) {
        // Needs an earlier register_class_ex, since class_procedure is null until then. Every
        // message goes to that one procedure, whichever window it names.
        return current->class_procedure(msg->window, msg->message, msg->wparam, msg->lparam);
    }
    static win::Bool MX_WINAPI set_thread_priority(win::Handle, std::int32_t priority) {
        current->priorities.push_back(priority);
        return 1;
    }
    static win::Handle MX_WINAPI get_current_thread() { return handle(0xFFFE); }
    static win::Handle MX_WINAPI get_module_handle(const char16_t*) { return handle(0x140000000); }
    static win::Handle MX_WINAPI create_thread(void*, std::size_t, win::ThreadProc body, void*, win::Dword,
                                               win::Dword*) {
        // A failed creation records no body, so thread_bodies counts only the threads that were
        // granted.
        if (current->thread_fails) return nullptr;
        current->thread_bodies.push_back(reinterpret_cast<std::uintptr_t>(body));
        return handle(0x7EAD);
    }

    template <class Fn>
    static void set(LazyWinFn& cell, Fn fn) {
        // The function's type is lost in this cast, so the compiler cannot check it against the
        // cell. A fake's signature and calling convention must be matched to the real function by
        // hand.
        cell.address.store(reinterpret_cast<std::uintptr_t>(fn));
    }

    FakeUser32() {
        current = this;
        set(USER_CELLS.show_cursor, &show_cursor);
        set(USER_CELLS.get_cursor_info, &get_cursor_info);
        set(USER_CELLS.set_cursor, &set_cursor);
        set(USER_CELLS.load_cursor, &load_cursor);
        set(USER_CELLS.get_cursor_pos, &get_cursor_pos);
        set(USER_CELLS.set_cursor_pos, &set_cursor_pos);
        set(USER_CELLS.get_client_rect, &get_client_rect);
        set(USER_CELLS.client_to_screen, &client_to_screen);
        set(USER_CELLS.get_clip_cursor, &get_clip_cursor);
        set(USER_CELLS.clip_cursor, &clip_cursor);
        set(USER_CELLS.get_foreground_window, &get_foreground_window);
        set(USER_CELLS.is_iconic, &is_iconic);
        set(USER_CELLS.get_async_key_state, &get_async_key_state);
        set(THREAD_CELLS.create_thread, &create_thread);
        set(WINDOW_CELLS.register_class_ex, &register_class_ex);
        set(WINDOW_CELLS.create_window_ex, &create_window_ex);
        set(WINDOW_CELLS.register_raw_input_devices, &register_raw_input_devices);
        set(WINDOW_CELLS.get_message, &get_message);
        set(WINDOW_CELLS.dispatch_message, &dispatch_message);
        set(WINDOW_CELLS.def_window_proc, &def_window_proc);
        set(WINDOW_CELLS.post_message, &post_message);
        set(WINDOW_CELLS.call_window_proc, &call_window_proc);
        set(WINDOW_CELLS.get_window_long_ptr, &get_window_long_ptr);
        set(WINDOW_CELLS.set_window_long_ptr, &set_window_long_ptr);
        set(WINDOW_CELLS.set_thread_priority, &set_thread_priority);
        set(WINDOW_CELLS.get_current_thread, &get_current_thread);
        set(WINDOW_CELLS.get_module_handle, &get_module_handle);
        set(WINDOW_CELLS.get_last_error, &get_last_error);
        // Must come before the stores below: it rebuilds MOUSE_EXCHANGE and WINDOW_HOOK, and would
        // wipe the read function, previous procedure and game window if it ran after them.
        reset_records();
        MOUSE_EXCHANGE.raw_read_fn.store(reinterpret_cast<std::uintptr_t>(&get_raw_input_data));
        // The same address goes into the hook's previous procedure, so window and hook agree at
        // the start. It lies 0x1000 past the module handle that get_module_handle gives.
        window_procs[GAME_WINDOW] = 0x140001000;
        WINDOW_HOOK.previous_window_proc.store(0x140001000);
        WINDOW_HOOK.game_window.store(GAME_WINDOW);
    }
    ~FakeUser32() {
        // The cells hold plain addresses of this class's functions, which would go on being called
        // with `current` null if they were left in place.
        for (LazyWinFn* cell : window_cells()) cell->address.store(0);
        reset_records();
        reset_wrapper_cells_for_test();
        current = nullptr;
    }

    // Has to list each WINDOW_CELLS entry the constructor sets. One added there but not here would
    // keep pointing at the fake after its destruction.
    static std::vector<LazyWinFn*> window_cells() {
        WindowCells& c = WINDOW_CELLS;
        return {&c.register_class_ex, &c.create_window_ex, &c.register_raw_input_devices, &c.get_message,
                &c.dispatch_message,  &c.def_window_proc,  &c.post_message,               &c.call_window_proc,
                &c.get_window_long_ptr, &c.set_window_long_ptr, &c.set_thread_priority,   &c.get_current_thread,
                &c.get_module_handle, &c.get_last_error};
    }

    // Every record these functions share back to its state at load.
    static void reset_records() {
        // Placement new rebuilds each object where it stands, giving members their initial values
        // while pointers to it stay valid. No other thread may be using these records meanwhile.
        new (&MOUSE_EXCHANGE) MouseExchange{};
        new (&WINDOW_HOOK) WindowHook{};
        new (&CLIP_STATE) ClipState{};
        HIDE_COUNT.store(0);
        SHOW_COUNT.store(0);
        confine_cursor_now.store(0);
        pressure_key_is_alt.store(0);
    }

    // The game window's thread takes its queue: what was posted to the game
    // window goes through its procedure, in order (the rest stays in
    // `posted`). The number delivered.
    std::size_t deliver_posted() {
        std::vector<std::pair<std::uintptr_t, std::uint32_t>> queue;
        // Emptying `posted` first keeps the loop's list fixed. A message the procedure posts while
        // handling another lands in `posted` and waits for the next call, so a procedure that
        // reposts cannot loop forever here.
        queue.swap(posted);
        std::size_t n = 0;
        for (auto [window, message] : queue) {
            if (window != GAME_WINDOW) {
                // With two messages for the game window and one for RAW_WINDOW queued, the call
                // returns 2 and the third is put back.
                posted.emplace_back(window, message);
                continue;
            }
            // Both parameters are 0 because post_message did not keep them; use send() for a
            // message whose parameters matter.
            game_window_proc(handle(GAME_WINDOW), message, 0, 0);
            ++n;
        }
        return n;
    }

    // The game window's client area on the screen.
    win::Rect client_on_screen() const {
        return {origin.x + client.left, origin.y + client.top, origin.x + client.right, origin.y + client.bottom};
    }
    bool cursor_shows() const { return display_count >= 0; }
};

// Sends one message to the game-window procedure.
inline LResult send(std::uint32_t message, WParam wparam = 0, LParam lparam = 0) {
    // Runs the procedure before returning and passes its result back; messages waiting in `posted`
    // are not delivered first.
    return game_window_proc(handle(GAME_WINDOW), message, wparam, lparam);
}

}  // namespace mx::controls::testing
