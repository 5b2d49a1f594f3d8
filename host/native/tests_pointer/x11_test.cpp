// The X11 reader under Xvfb: the test's own connection is the host's, XTest
// makes the mouse.

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "host/input/keys_state.h"
#include "host/native/pointer.h"
#include "host/native/native_pointer_state.h"
#include "host/tests/fake_win.h"
#include "host/native/tests_pointer/servers.h"

// Last: Xlib's macros (Bool, None, ...) clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace mx::native {
namespace {

using mx::testing::wait_for;

// Starts a private X server for each test, with two windows on the test's own connection: one
// carries this process's pid, the other a foreign one. Tests move the focus between them, fake
// input, pump the reader and check NATIVE_POINTER and the gathered latches.
class X11Pointer : public ::testing::Test {
protected:
    // DISPLAY must name the test server before the listener starts, since the listener gets no
    // display name. The focus is set before it too, so that the first pump already finds this
    // process's window focused.
    void SetUp() override {
        ASSERT_TRUE(xvfb.start()) << "Xvfb did not start";
        setenv("DISPLAY", xvfb.name().c_str(), 1);
        own = XOpenDisplay(xvfb.name().c_str());
        ASSERT_NE(own, nullptr);
        ours = window_of_pid(static_cast<unsigned long>(getpid()));
        others = window_of_pid(static_cast<unsigned long>(getpid()) + 100000);
        focus(ours);
        reset_native_pointer_for_test();
        reset_pointer_listener_for_test();
        mx::testing::use_real_loader();
        PointerStart start = start_pointer_listener(0);
        ASSERT_EQ(start.outcome, PointerStart::Outcome::listening);
        ASSERT_EQ(start.text(), "X11 raw events");
        pump();
        ASSERT_EQ(NATIVE_POINTER.focus.load(), 1);
    }
    // Runs even when SetUp stopped half way, hence the null check. The connection closes while
    // Xvfb still runs, because members are destroyed only after TearDown; Xlib by default ends the
    // process when it finds the server gone.
    void TearDown() override {
        reset_pointer_listener_for_test();
        reset_native_pointer_for_test();
        reset_native_host_for_test();
        if (own != nullptr) XCloseDisplay(own);
    }

    Window window_of_pid(unsigned long pid) {
        Window w = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 640, 480, 0, 0, 0);
        // Xlib takes 32-bit property items as an array of longs, so a pointer to an unsigned long
        // is right even where that is 8 bytes.
        XChangeProperty(own, w, XInternAtom(own, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(&pid), 1);
        // Focus can go only to a viewable window: XSetInputFocus on an unmapped one is a BadMatch
        // error.
        XMapWindow(own, w);
        XSync(own, False);
        return w;
    }
    void focus(Window w) {
        XSetInputFocus(own, w, RevertToNone, CurrentTime);
        XSync(own, False);
    }
    // One wait may pump many times, so the latches of each pump are gathered; a later pump without
    // a press doesn't wipe an earlier latch.
    void pump() { latches |= pump_pointer_events().latches; }
    // Pumps until `ready`, within a bounded time.
    bool pump_until(const std::function<bool()>& ready) {
        return wait_for([&] {
            pump();
            return ready();
        });
    }
    // XSync returns once the server has handled the fake event, but the reader still has to take
    // it in, so a test must pump to see it.
    void button(unsigned number, bool press) {
        XTestFakeButtonEvent(own, number, press ? True : False, CurrentTime);
        XSync(own, False);
    }
    void move(int dx, int dy) {
        XTestFakeRelativeMotionEvent(own, dx, dy, CurrentTime);
        XSync(own, False);
    }
    void events_reached(std::uint32_t n) {
        EXPECT_TRUE(pump_until([&] { return NATIVE_POINTER.events.load() >= n; })) << NATIVE_POINTER.events.load();
    }

    mx::testing::FakeWindows windows;  // the heap
    mx::testing::Xvfb xvfb;
    Display* own = nullptr;
    Window ours = 0;
    Window others = 0;
    std::uint32_t latches = 0;
};

TEST_F(X11Pointer, raw_motion_adds_the_unaccelerated_counts) {
    move(3, -2);
    events_reached(1);
    // Positions are in 1/256 of a count: 3 gives 768 and -2 gives -512.
    EXPECT_EQ(NATIVE_POINTER.x.load(), 3 * 256);
    EXPECT_EQ(NATIVE_POINTER.y.load(), -2 * 256);
}

TEST_F(X11Pointer, a_press_while_another_processes_window_has_focus_holds_without_latch) {
    focus(others);
    button(9, true);
    move(4, 4);
    events_reached(2);
    EXPECT_EQ(NATIVE_POINTER.focus.load(), 0);
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 16u);
    EXPECT_EQ(latches, 0u);
    EXPECT_EQ(NATIVE_POINTER.x.load(), 0);
    focus(ours);
    pump();
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 16u);  // held until the release
    button(9, false);
    events_reached(3);
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 0u);
}

TEST_F(X11Pointer, buttons_latch_their_virtual_keys_with_focus) {
    const struct {
        unsigned x_button;
        std::uint32_t held;
        // The bit number is the Windows virtual key, while `held` has its own bit order: X button
        // 2, the middle one, is held bit 2 (value 4) but latches key 4 (value 16).
        std::uint32_t latch;
    } rows[] = {{1, 1, 1u << 1}, {3, 2, 1u << 2}, {2, 4, 1u << 4}, {8, 8, 1u << 5}, {9, 16, 1u << 6}};
    std::uint32_t events = 0;
    for (const auto& row : rows) {
        latches = 0;
        button(row.x_button, true);
        events_reached(++events);
        EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), row.held) << row.x_button;
        EXPECT_EQ(latches, row.latch) << row.x_button;
        button(row.x_button, false);
        events_reached(++events);
        EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 0u) << row.x_button;
    }
}

TEST_F(X11Pointer, wheel_buttons_count_on_the_press_only) {
    button(4, true);
    button(4, false);
    button(5, true);
    button(5, false);
    button(5, true);
    button(5, false);
    button(6, true);  // the horizontal wheel is ignored
    button(6, false);
    move(1, 0);  // a marker after them all
    // One step up, two down and the motion make 4; releases and button 6 add none.
    events_reached(4);
    EXPECT_EQ(NATIVE_POINTER.events.load(), 4u);
    EXPECT_EQ(NATIVE_POINTER.wheel.load(), 120 - 240);
}

TEST_F(X11Pointer, losing_focus_with_a_button_held_releases_it) {
    button(1, true);
    events_reached(1);
    EXPECT_TRUE(is_key_down(1));
    focus(others);
    pump();
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 0u);
    EXPECT_FALSE(is_key_down(1));
    button(1, false);
}

TEST_F(X11Pointer, motion_still_arrives_while_the_host_grabs_the_pointer) {
    // With owner_events False the grab sends core pointer events to this connection alone, so the
    // motion can reach the reader only as a raw event.
    ASSERT_EQ(XGrabPointer(own, ours, False, PointerMotionMask | ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                           None, CurrentTime),
              GrabSuccess);
    XSync(own, False);
    move(5, 6);
    events_reached(1);
    EXPECT_EQ(NATIVE_POINTER.x.load(), 5 * 256);
    EXPECT_EQ(NATIVE_POINTER.y.load(), 6 * 256);
    XUngrabPointer(own, CurrentTime);
}

TEST_F(X11Pointer, errors_of_the_readers_display_are_ignored_and_the_hosts_go_to_its_handler) {
    // The host's handler was installed before the reader's; a bad request on
    // the host's own connection still reaches it.
    static int host_errors;
    host_errors = 0;
    // The error handler is one per process, so the running listener is stopped first and started
    // again only after the host's handler is in place.
    XSetErrorHandler(nullptr);
    reset_pointer_listener_for_test();
    XSetErrorHandler([](Display*, XErrorEvent*) {
        ++host_errors;
        return 0;
    });
    ASSERT_EQ(start_pointer_listener(0).outcome, PointerStart::Outcome::listening);
    XMapWindow(own, 0x7FFFFF);  // no such window
    // Errors arrive asynchronously; the round trip brings this one to the handler before the count
    // is checked.
    XSync(own, False);
    EXPECT_EQ(host_errors, 1);
}

}  // namespace
}  // namespace mx::native
