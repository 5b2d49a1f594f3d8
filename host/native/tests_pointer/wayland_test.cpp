// The Wayland reader on real compositors: the test is the host (a toplevel
// with a shm buffer, its connection read on its own thread); a second
// connection drives a virtual pointer.

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <wayland-client.h>

#include "host/native/pointer.h"
#include "host/native/wayland_pointer.h"
#include "host/native/native_pointer_state.h"
#include "host/tests/fake_win.h"
#include "host/native/tests_pointer/servers.h"
#include "xdg-shell-client-protocol.h"

// The host keeps its display in its own data, where the runtime looks for it.
wl_display* g_host_display = nullptr;
// Each test's host display, kept unread for the life of the process as a
// host keeps its own; the next test's host is another. Behind a heap block
// (freed by no destructor before the leak check), where the runtime's search
// does not look: a later test must find only its own display.
wl_display** g_kept_displays = new wl_display*[64];
std::size_t g_kept_count = 0;

// Moves the display out of the global, so that the next test's search can't find the old one
// there. Call it only after the reading thread has ended, since that thread reads the global on
// each turn.
void keep_host_display() {
    if (g_kept_count < 64) g_kept_displays[g_kept_count++] = g_host_display;
    g_host_display = nullptr;
}

namespace mx::native {
namespace {

using mx::testing::wait_for;

// wlr-virtual-pointer-unstable-v1, written out by hand: no package carries
// its XML.
extern const wl_interface VIRTUAL_POINTER;
// libwayland looks up one type per argument, null for plain numbers. Five entries cover the
// longest signature that uses this table, "uuuuu".
const wl_interface* NULL_TYPES[5] = {};
// In the order of "?on": the seat, then the new object. The manager's request refers to the
// pointer's interface before it is defined, hence the declaration above.
const wl_interface* CREATE_TYPES[2] = {&wl_seat_interface, &VIRTUAL_POINTER};
// A request's place in this table is its opcode on the wire: motion is 0, button 2, axis_discrete
// 7. The VP_ constants must follow the same order.
const wl_message VIRTUAL_POINTER_REQUESTS[] = {
    {"motion", "uff", NULL_TYPES},       {"motion_absolute", "uuuuu", NULL_TYPES}, {"button", "uuu", NULL_TYPES},
    {"axis", "uuf", NULL_TYPES},         {"frame", "", NULL_TYPES},                {"axis_source", "u", NULL_TYPES},
    {"axis_stop", "uu", NULL_TYPES},     {"axis_discrete", "uufi", NULL_TYPES},    {"destroy", "", NULL_TYPES},
};
// The 9 is the number of requests above and must change with them.
const wl_interface VIRTUAL_POINTER = {"zwlr_virtual_pointer_v1", 1, 9, VIRTUAL_POINTER_REQUESTS, 0, nullptr};
const wl_message MANAGER_REQUESTS[] = {{"create_virtual_pointer", "?on", CREATE_TYPES}, {"destroy", "", NULL_TYPES}};
const wl_interface VIRTUAL_POINTER_MANAGER = {"zwlr_virtual_pointer_manager_v1", 1, 2, MANAGER_REQUESTS, 0, nullptr};
enum : std::uint32_t {
    VP_MOTION = 0,
    VP_MOTION_ABSOLUTE = 1,
    VP_BUTTON = 2,
    VP_AXIS = 3,
    VP_FRAME = 4,
    VP_AXIS_DISCRETE = 7,
};
constexpr std::uint32_t BTN_SIDE = 0x113;

// The globals a connection's registry announced, by interface name.
struct Globals {
    // One entry per interface: a second global of the same interface replaces the first, and a
    // removed global keeps its entry.
    std::map<std::string, std::pair<std::uint32_t, std::uint32_t>> by_name;  // name -> (id, version)
    static void announce(void* data, wl_registry*, std::uint32_t id, const char* interface, std::uint32_t version) {
        static_cast<Globals*>(data)->by_name[interface] = {id, version};
    }
    static void remove(void*, wl_registry*, std::uint32_t) {}
    // Gives null for an interface that was not announced. The version asked for must not exceed
    // the announced one, which a compositor answers with a fatal protocol error.
    template <class T>
    T* bind(wl_registry* registry, const char* name, const wl_interface* interface, std::uint32_t version) {
        auto it = by_name.find(name);
        if (it == by_name.end()) return nullptr;
        return static_cast<T*>(wl_registry_bind(registry, it->second.first, interface, version));
    }
};
// Host and Driver share this listener; the data pointer given at registration decides whose
// Globals gets filled.
const wl_registry_listener GLOBALS_LISTENER = {&Globals::announce, &Globals::remove};

// The host: a toplevel with a buffer of its configured size.
struct Host {
    Globals globals;
    wl_registry* registry = nullptr;
    wl_compositor* compositor = nullptr;
    wl_shm* shm = nullptr;
    xdg_wm_base* wm = nullptr;
    wl_surface* surface = nullptr;
    xdg_surface* xsurface = nullptr;
    xdg_toplevel* toplevel = nullptr;
    int width = 0, height = 0;
    int attached_width = 0, attached_height = 0;
    bool configured = false;
    std::thread reader;

    static void ping(void*, xdg_wm_base* wm, std::uint32_t serial) { xdg_wm_base_pong(wm, serial); }
    // The toplevel's configure comes before this one, so width and height are already set. The
    // acknowledgement must precede the commit that answers it.
    static void surface_configure(void* data, xdg_surface* s, std::uint32_t serial) {
        auto& h = *static_cast<Host*>(data);
        xdg_surface_ack_configure(s, serial);
        // One buffer, of the first size: the compositor centres it in its
        // tile, under the middle of the output.
        if (h.attached_width == 0) h.attach_buffer();
        else wl_surface_commit(h.surface);
        h.configured = true;
    }
    static void toplevel_configure(void* data, xdg_toplevel*, std::int32_t w, std::int32_t h, wl_array*) {
        auto& host = *static_cast<Host*>(data);
        // A size of 0 leaves the choice to the client, here 640 by 480.
        host.width = w > 0 ? w : 640;
        host.height = h > 0 ? h : 480;
    }
    static void toplevel_close(void*, xdg_toplevel*) {}

    void attach_buffer() {
        // XRGB8888 takes four bytes a pixel: 640 by 480 gives a stride of 2560 and 1228800 bytes.
        int stride = width * 4;
        int size = stride * height;
        int fd = memfd_create("mx-host-buffer", MFD_CLOEXEC);
        ASSERT_EQ(ftruncate(fd, size), 0);
        wl_shm_pool* pool = wl_shm_create_pool(shm, fd, size);
        wl_buffer* buffer = wl_shm_pool_create_buffer(pool, 0, width, height, stride, WL_SHM_FORMAT_XRGB8888);
        // The buffer keeps the pool's memory alive, and libwayland duplicated the descriptor when
        // it queued the request, so both can go at once.
        wl_shm_pool_destroy(pool);
        close(fd);
        wl_surface_attach(surface, buffer, 0, 0);
        wl_surface_damage(surface, 0, 0, width, height);
        wl_surface_commit(surface);
        attached_width = width;
        attached_height = height;
    }

    // Connects and collects the globals; with_window adds the toplevel and waits for its first
    // configure. The display goes into the global at once, so it is there for the runtime to find
    // even without a window.
    bool open(const std::string& socket, bool with_window) {
        g_host_display = wl_display_connect(socket.c_str());
        if (g_host_display == nullptr) return false;
        registry = wl_display_get_registry(g_host_display);
        wl_registry_add_listener(registry, &GLOBALS_LISTENER, &globals);
        wl_display_roundtrip(g_host_display);
        if (!with_window) return true;
        // libwayland keeps the pointer to a listener instead of copying it, so these must outlive
        // the call.
        static const xdg_wm_base_listener wm_listener = {&ping};
        static const xdg_surface_listener surface_listener = {&surface_configure};
        // The two null handlers belong to events of later xdg_toplevel versions, which an object
        // bound at version 1 is never sent.
        static const xdg_toplevel_listener toplevel_listener = {&toplevel_configure, &toplevel_close, nullptr, nullptr};
        compositor = globals.bind<wl_compositor>(registry, "wl_compositor", &wl_compositor_interface, 4);
        shm = globals.bind<wl_shm>(registry, "wl_shm", &wl_shm_interface, 1);
        wm = globals.bind<xdg_wm_base>(registry, "xdg_wm_base", &xdg_wm_base_interface, 1);
        if (compositor == nullptr || shm == nullptr || wm == nullptr) return false;
        xdg_wm_base_add_listener(wm, &wm_listener, this);
        surface = wl_compositor_create_surface(compositor);
        xsurface = xdg_wm_base_get_xdg_surface(wm, surface);
        xdg_surface_add_listener(xsurface, &surface_listener, this);
        toplevel = xdg_surface_get_toplevel(xsurface);
        xdg_toplevel_add_listener(toplevel, &toplevel_listener, this);
        xdg_toplevel_set_title(toplevel, "mx host");
        // A commit without a buffer asks for the first configure; attaching one before that is a
        // protocol error.
        wl_surface_commit(surface);
        // Bounded, so a compositor that never configures the window fails the test instead of
        // hanging it. The extra roundtrips let it take in the buffer committed by the configure
        // handler.
        for (int i = 0; i < 50 && !configured; ++i) wl_display_roundtrip(g_host_display);
        for (int i = 0; i < 3; ++i) wl_display_roundtrip(g_host_display);
        return configured;
    }
    // The host reads its connection on a thread of its own, as a real one
    // does; the runtime only dispatches its queue.
    void start_reading() {
        // The loop ends only when dispatching fails, that is, when the connection breaks. Whoever
        // joins this thread must end the compositor first.
        reader = std::thread([] {
            while (wl_display_dispatch(g_host_display) >= 0) {
            }
        });
    }
    void join() {
        // The check allows a second join, as when a test joins before TearDown does, and a setup
        // that failed before the thread was started.
        if (reader.joinable()) reader.join();
    }
};

// The driver: a second client with a virtual pointer.
struct Driver {
    wl_display* display = nullptr;
    Globals globals;
    wl_registry* registry = nullptr;
    wl_proxy* manager = nullptr;
    wl_proxy* pointer = nullptr;
    std::uint32_t time = 1;

    bool open(const std::string& socket) {
        display = wl_display_connect(socket.c_str());
        if (display == nullptr) return false;
        registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &GLOBALS_LISTENER, &globals);
        wl_display_roundtrip(display);
        manager = globals.bind<wl_proxy>(registry, "zwlr_virtual_pointer_manager_v1", &VIRTUAL_POINTER_MANAGER, 1);
        if (manager == nullptr) return false;
        // Opcode 0 is create_virtual_pointer. The first null is the optional seat, the second
        // holds the place of the new object's id, which libwayland fills in.
        pointer = wl_proxy_marshal_flags(manager, 0, &VIRTUAL_POINTER, 1, 0, nullptr, nullptr);
        wl_display_roundtrip(display);
        return pointer != nullptr;
    }
    // Puts the time in front of args, so it suits only requests whose first argument is a time.
    // The frame closes the group of events, and the roundtrip returns once the compositor has
    // handled both. The arguments pass through C varargs, so their types must match the signature
    // exactly: 1u for "u", a fixed value for "f".
    void send(std::uint32_t opcode, auto... args) {
        wl_proxy_marshal_flags(pointer, opcode, nullptr, 1, 0, time++, args...);
        wl_proxy_marshal_flags(pointer, VP_FRAME, nullptr, 1, 0);
        wl_display_roundtrip(display);
    }
    void motion(double dx, double dy) { send(VP_MOTION, wl_fixed_from_double(dx), wl_fixed_from_double(dy)); }
    // Proxies must go before their display is disconnected. The null checks serve a driver whose
    // open() stopped halfway.
    ~Driver() {
        for (wl_proxy* p : {pointer, manager, reinterpret_cast<wl_proxy*>(registry)})
            if (p != nullptr) wl_proxy_destroy(p);
        if (display != nullptr) wl_display_disconnect(display);
    }
};

class SwayPointer : public ::testing::Test {
protected:
    void SetUp() override {
        reset_native_pointer_for_test();
        reset_pointer_listener_for_test();
        // The headless backend needs no screen, the second variable lets sway start without input
        // devices, and pixman renders in software.
        ASSERT_TRUE(compositor.start({"/usr/bin/sway", "-c", "/dev/null"},
                                     {"WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"},
                                     "wayland-1"))
            << "sway did not start";
        ASSERT_TRUE(host.open(compositor.socket(), true)) << "no toplevel";
        mx::testing::use_real_loader();
        // The listener joins the host's own connection, so the host must be open and the loader in
        // place by now.
        PointerStart start = start_pointer_listener(0);
        ASSERT_EQ(start.text(), "Wayland, on the host's connection");
        host.start_reading();
        ASSERT_TRUE(driver.open(compositor.socket())) << "no virtual pointer";
        // The seat offers the pointer once the virtual one exists; it enters
        // the host's surface on the first motion.
        ASSERT_TRUE(pump_until([] {
            // The relative pointer appears only after several exchanges with the compositor, so
            // the pump has to run repeatedly until it is there.
            WaylandPointer* w = NATIVE_POINTER.wayland.load();
            return w != nullptr && w->relative_pointer != nullptr;
        })) << "no relative pointer";
        ASSERT_TRUE(pump_until([&] {
            // 500 of an extent of 1000 is half in both directions. It is sent again on each try,
            // because a motion may come before the pointer can enter the surface.
            driver.send(VP_MOTION_ABSOLUTE, 500u, 500u, 1000u, 1000u);  // the output's middle
            return NATIVE_POINTER.focus.load() != 0;
        })) << "the pointer never entered the host's surface";
        settle();
        // Latches gathered during setup would spoil the exact comparisons in the tests. The
        // position and wheel totals are not reset, so the tests compare differences.
        latches = 0;
    }
    // Killing the compositor breaks the connection, which is what lets the reading thread end and
    // be joined. Only then may the global be cleared and the listener's state reset.
    void TearDown() override {
        compositor.kill_now();
        host.join();
        keep_host_display();
        reset_pointer_listener_for_test();
        reset_native_pointer_for_test();
        reset_native_host_for_test();
    }
    // Collects results over many calls: latches add up and a lost listener stays noted, so a test
    // can wait for one thing without missing another.
    void pump() {
        PointerPump p = pump_pointer_events();
        latches |= p.latches;
        lost = lost || p.listener_lost;
    }
    // Pumps until nothing has arrived for 100 ms: the motion that brought
    // the pointer in is all counted.
    void settle() {
        // A value the counter is not expected to hold, so the first pass counts as a change and
        // starts the quiet time.
        std::uint32_t seen = ~0u;
        auto quiet_since = std::chrono::steady_clock::now();
        wait_for([&] {
            pump();
            std::uint32_t now = NATIVE_POINTER.events.load();
            if (now != seen) {
                seen = now;
                quiet_since = std::chrono::steady_clock::now();
            }
            return std::chrono::steady_clock::now() - quiet_since > std::chrono::milliseconds(100);
        });
    }
    // Pumps before each check, so ready() sees the events just taken in. It gives up after about
    // five seconds with one last try.
    bool pump_until(const std::function<bool()>& ready) {
        return wait_for(
            [&] {
                pump();
                return ready();
            },
            std::chrono::seconds(5));
    }

    // Members are destroyed in reverse order: the driver disconnects before the compositor is
    // stopped and its folder removed, and the heap outlasts them all.
    mx::testing::FakeWindows windows;  // the heap
    mx::testing::HeadlessCompositor compositor;
    Host host;
    Driver driver;
    std::uint32_t latches = 0;
    bool lost = false;
};

TEST_F(SwayPointer, advertises_what_the_reader_binds) {
    // Were the seat missing, the lookup would insert a zero version and the comparison would fail
    // cleanly.
    EXPECT_EQ(driver.globals.by_name["wl_seat"].second, 7u);
    EXPECT_TRUE(driver.globals.by_name.count("zwp_relative_pointer_manager_v1"));
    EXPECT_TRUE(driver.globals.by_name.count("zwlr_virtual_pointer_manager_v1"));
}

TEST_F(SwayPointer, virtual_pointer_motion_buttons_and_wheel_reach_the_native_pointer) {
    std::int64_t x0 = NATIVE_POINTER.x.load();
    driver.motion(1.5, 0);
    bool moved = pump_until([&] { return NATIVE_POINTER.x.load() != x0; });
    // Records a failure without leaving the test, so the button and the wheel are still checked.
    if (!moved) {
        ADD_FAILURE() << "no relative_motion for virtual-pointer motion; focus " << int(NATIVE_POINTER.focus.load())
                      << ", events " << NATIVE_POINTER.events.load();
    } else {
        // Positions count in 1/256 of a unit, as Wayland's fixed numbers do: 1.5 * 256 = 384, so
        // the fraction is not lost.
        EXPECT_EQ(NATIVE_POINTER.x.load() - x0, 384);
    }

    driver.send(VP_BUTTON, BTN_SIDE, 1u);
    // The side button is bit 3 of the held buttons, value 8, but bit 5 of the latches: the two
    // masks are numbered differently.
    EXPECT_TRUE(pump_until([] { return NATIVE_POINTER.held_buttons.load() == 8; }));
    EXPECT_EQ(latches, 1u << 5);
    driver.send(VP_BUTTON, BTN_SIDE, 0u);
    EXPECT_TRUE(pump_until([] { return NATIVE_POINTER.held_buttons.load() == 0; }));

    std::int32_t wheel0 = NATIVE_POINTER.wheel.load();
    // Axis 0 is vertical, with a distance of 15 and one discrete step. Wayland counts down as
    // positive, while the wheel total follows Windows, where a notch is 120 and down is negative,
    // hence -120.
    driver.send(VP_AXIS_DISCRETE, 0u, wl_fixed_from_int(15), 1);
    EXPECT_TRUE(pump_until([&] { return NATIVE_POINTER.wheel.load() != wheel0; }));
    EXPECT_EQ(NATIVE_POINTER.wheel.load() - wheel0, -120);
}

TEST_F(SwayPointer, a_killed_server_ends_the_listener_for_good) {
    // The button is still down when the server dies, so the test also shows that losing the
    // connection releases it.
    driver.send(VP_BUTTON, BTN_SIDE, 1u);
    ASSERT_TRUE(pump_until([] { return NATIVE_POINTER.held_buttons.load() == 8; }));
    compositor.kill_now();
    // Once the reading thread has ended, the connection is known to be broken, and the pump only
    // has to notice it.
    host.join();
    ASSERT_TRUE(pump_until([&] { return lost; })) << "the pump never saw the connection fail";
    EXPECT_EQ(NATIVE_POINTER.focus.load(), 0);
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 0u);
    EXPECT_EQ(NATIVE_POINTER.wayland.load(), nullptr);
    // Even a call with a much larger argument makes no new attempt after the loss.
    EXPECT_EQ(start_pointer_listener(1'000'000).outcome, PointerStart::Outcome::not_tried);
}

}  // namespace
}  // namespace mx::native

namespace mx::native {
namespace {

// weston 10 headless offers the relative-pointer manager but has no seat
// without input devices: the listener runs, binds the manager and sees
// nothing.
TEST(WestonPointer, discovers_the_manager_and_no_seat) {
    mx::testing::FakeWindows windows;  // the heap
    reset_native_pointer_for_test();
    reset_pointer_listener_for_test();
    mx::testing::HeadlessCompositor compositor;
    // The socket name appears twice and must agree: weston creates the file, and start() waits for
    // that very name.
    ASSERT_TRUE(compositor.start({"/usr/bin/weston", "--backend=headless-backend.so", "--socket=wayland-mx",
                                  "--no-config"},
                                 {}, "wayland-mx"))
        << "weston did not start";
    Host host;
    ASSERT_TRUE(host.open(compositor.socket(), false));
    EXPECT_TRUE(host.globals.by_name.count("zwp_relative_pointer_manager_v1"));
    EXPECT_FALSE(host.globals.by_name.count("wl_seat"));
    mx::testing::use_real_loader();
    ASSERT_EQ(start_pointer_listener(0).text(), "Wayland, on the host's connection");
    // The host reads its connection; the runtime's queue gets the globals.
    wl_display_roundtrip(g_host_display);
    // No reading thread runs here, so these roundtrips do the reading. They dispatch only the
    // default queue but sort what arrives into every queue, which leaves the globals waiting for
    // the single pump below.
    wl_display_roundtrip(g_host_display);
    PointerPump pump = pump_pointer_events();
    WaylandPointer* w = NATIVE_POINTER.wayland.load();
    ASSERT_NE(w, nullptr);
    // The manager is bound although there is no seat; without a seat there is nothing to get a
    // pointer, keyboard or relative pointer from.
    EXPECT_NE(w->manager, nullptr);
    EXPECT_EQ(w->seat, nullptr);
    EXPECT_EQ(w->pointer, nullptr);
    EXPECT_EQ(w->keyboard, nullptr);
    EXPECT_EQ(w->relative_pointer, nullptr);
    EXPECT_EQ(NATIVE_POINTER.events.load(), 0u);
    EXPECT_EQ(pump.latches, 0u);
    EXPECT_FALSE(pump.listener_lost);
    compositor.kill_now();
    reset_pointer_listener_for_test();
    reset_native_pointer_for_test();
    reset_native_host_for_test();
    keep_host_display();
}

}  // namespace
}  // namespace mx::native
