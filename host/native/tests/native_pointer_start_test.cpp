// The pointer listener's start and pump against a fake dynamic loader and fake
// display-server libraries, and the search for the host's Wayland display in
// this test executable's own data.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/native/pointer.h"
#include "host/native/wayland_pointer.h"
#include "host/native/x11_wire.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/tests/fake_win.h"

// Where the host would keep its display pointer: one global in .data, one far
// into .bss (past the file-backed page, in the zero-filled mapping after the
// executable's own).
std::uintptr_t g_display_in_data = 1;
// Without an initializer the object is zero-filled and takes no space in the executable. The 1 MiB
// array puts display 256 pages behind the start of the object, so a search that stopped after the
// first page of .bss would not reach it.
struct {
    char before[1 << 20];
    std::uintptr_t display;
} g_display_in_bss;

namespace mx::native {
namespace {

// A display object as the client library lays it out: interface, a word,
// the object id 1, its own address.
struct FakeDisplayObject {
    // The order and widths matter, as the search reads raw memory: interface at offset 0, id at 16
    // and self at 24.
    std::uintptr_t interface;
    std::uint64_t unused;
    std::uint32_t id;
    std::uint32_t pad;
    std::uintptr_t self;
};

// The self pointer can be set only after the allocation, when the address is known. The caller
// owns the object and deletes it.
FakeDisplayObject* new_display_object(std::uintptr_t interface) {
    auto* d = new FakeDisplayObject{interface, 0, 1, 0, 0};
    d->self = reinterpret_cast<std::uintptr_t>(d);
    return d;
}

// The search is given the address of this array. The tests that shift the interface by 8 still
// point inside its 32 bytes, but no longer at its start.
const char FAKE_DISPLAY_INTERFACE[32] = "wl_display";

class DisplaySearch : public ::testing::Test {
protected:
    testing::FakeWindows windows;  // the heap
};

TEST_F(DisplaySearch, finds_a_display_pointer_kept_in_data_or_bss) {
    auto interface = reinterpret_cast<std::uintptr_t>(FAKE_DISPLAY_INTERFACE);
    FakeDisplayObject* in_data = new_display_object(interface);
    g_display_in_data = reinterpret_cast<std::uintptr_t>(in_data);
    EXPECT_EQ(find_wayland_display(interface), g_display_in_data);
    // Back to the starting value, which is no pointer to a display, so the second half can succeed
    // only through the pointer in .bss.
    g_display_in_data = 1;

    FakeDisplayObject* in_bss = new_display_object(interface);
    g_display_in_bss.display = reinterpret_cast<std::uintptr_t>(in_bss);
    EXPECT_EQ(find_wayland_display(interface), g_display_in_bss.display);
    g_display_in_bss.display = 0;
    delete in_data;
    delete in_bss;
}

TEST_F(DisplaySearch, a_display_kept_only_on_the_heap_is_not_found) {
    auto interface = reinterpret_cast<std::uintptr_t>(FAKE_DISPLAY_INTERFACE);
    FakeDisplayObject* on_heap = new_display_object(interface);
    // The object itself would pass the checks, so a result of 0 shows that pointers in heap blocks
    // are not followed.
    auto** holder = new FakeDisplayObject*(on_heap);  // only a heap block points at it
    EXPECT_EQ(find_wayland_display(interface), 0u);
    delete holder;
    delete on_heap;
}

TEST_F(DisplaySearch, an_object_failing_one_of_the_three_checks_is_not_the_display) {
    auto interface = reinterpret_cast<std::uintptr_t>(FAKE_DISPLAY_INTERFACE);
    // Each round spoils one field and leaves the other two right, so a search that left out one of
    // the checks would accept the object in that round.
    for (int broken = 0; broken < 3; ++broken) {
        FakeDisplayObject* d = new_display_object(interface);
        if (broken == 0) d->interface += 8;
        if (broken == 1) d->id = 2;
        if (broken == 2) d->self += 8;
        g_display_in_bss.display = reinterpret_cast<std::uintptr_t>(d);
        EXPECT_EQ(find_wayland_display(interface), 0u) << broken;
        // The global is cleared before the object is freed, so the next search does not follow a
        // pointer to freed memory.
        g_display_in_bss.display = 0;
        delete d;
    }
}

// The fake loader and libraries. Every function is a System V one, as the
// host's are.
struct FakeLibraries {
    // The fakes are plain functions without a context argument and reach the test's settings
    // through this pointer. It has to be set before the listener calls one of them.
    static inline FakeLibraries* current = nullptr;
    // The names that dlopen accepts. A test erases one to make that library absent.
    std::set<std::string> libraries{"libwayland-client.so.0", "libX11.so.6", "libXi.so.6"};
    // Symbol names that dlsym denies although the table below has them.
    std::set<std::string> missing;
    bool wayland_queue = true;
    bool wayland_registry = true;
    // What a dispatch returns: -1 for a broken connection, otherwise the number of events
    // delivered.
    int wayland_dispatch = 0;
    bool x_display = true;
    bool x_extension = true;
    int x_major = 2;
    // A log of Wayland calls in the order they arrive, for the tests that check the sequence.
    std::vector<std::string> calls;
    std::vector<int> select_mask;
    // Stays -1 if the version was not asked for at all.
    int query_minor_asked = -1;

    // The libraries share one dummy handle. That is enough because the fake dlsym ignores the
    // handle and goes by the symbol name.
    static void* MX_SYSV dlopen(const char* file, int flags) {
        if (!current->libraries.count(file)) return nullptr;
        // With RTLD_NOLOAD the Wayland library is used only if the host has already loaded it;
        // without that there would be no host connection to join.
        if (std::string(file) == "libwayland-client.so.0") { EXPECT_EQ(flags, 2 | 4); }  // RTLD_NOW | RTLD_NOLOAD
        static char handle[] = "handle";
        return handle;
    }
    // Defined after the struct, because its table needs the two interface constants declared
    // there.
    static void* MX_SYSV dlsym(void*, const char* name);

    int queues_made = 0;
    // The fake objects are addresses of unrelated members: the queue is &calls, the wrapper
    // &missing, the registry &libraries and the X display &select_mask. They only have to be
    // non-null and distinct, and a test can compare against them.
    static void* MX_SYSV create_queue(void*) {
        ++current->queues_made;
        return current->wayland_queue ? &current->calls : nullptr;
    }
    static void* MX_SYSV create_wrapper(void*) { return &current->missing; }
    static void MX_SYSV wrapper_destroy(void*) { current->calls.push_back("wrapper_destroy"); }
    static void MX_SYSV set_queue(void*, void*) { current->calls.push_back("set_queue"); }
    // The opcode goes into the log as text; on a wl_display, 1 is get_registry. A null return
    // plays the part of a request that could not be made.
    static void* MX_SYSV marshal(void*, std::uint32_t opcode, const wl::Interface*, std::uint32_t, std::uint32_t,
                                 wl::Argument*) {
        current->calls.push_back("marshal " + std::to_string(opcode));
        return current->wayland_registry ? &current->libraries : nullptr;
    }
    // The kind is a small number carried in a pointer, so it is logged as a number and not
    // dereferenced.
    static int MX_SYSV add_dispatcher(void*, wl::DispatcherFn, const void* kind, void*) {
        current->calls.push_back("add_dispatcher " + std::to_string(reinterpret_cast<std::uintptr_t>(kind)));
        return 0;
    }
    static std::uint32_t MX_SYSV get_version(void*) { return 0; }
    static int MX_SYSV dispatch_pending(void*, void*) { return current->wayland_dispatch; }
    static int MX_SYSV wl_flush(void*) {
        current->calls.push_back("wl_flush");
        return 0;
    }
    static void MX_SYSV proxy_destroy(void*) {}

    static void* MX_SYSV open_display(const char*) { return current->x_display ? &current->select_mask : nullptr; }
    static x11::Window MX_SYSV root(void*) { return 0x55; }
    // The major opcode is written even when the extension is reported absent, so the return value
    // is what tells the two cases apart.
    static int MX_SYSV query_extension(void*, const char* name, int* opcode, int*, int*) {
        EXPECT_STREQ(name, "XInputExtension");
        *opcode = 131;
        return current->x_extension ? 1 : 0;
    }
    static x11::ErrorHandlerFn MX_SYSV set_error_handler(x11::ErrorHandlerFn) { return nullptr; }
    // With only_if_exists at 0 the server creates the atom if needed, so the lookup does not
    // depend on another client having used the name first.
    static x11::Atom MX_SYSV intern_atom(void*, const char* name, int only_if_exists) {
        EXPECT_STREQ(name, "_NET_WM_PID");
        EXPECT_EQ(only_if_exists, 0);
        return 300;
    }
    // Stands in for functions with other parameter lists. Under the System V convention the extra
    // arguments sit in registers that this function does not read. As XPending it says that no
    // event is waiting.
    static int MX_SYSV zero(void*) { return 0; }
    static int MX_SYSV query_version(void*, int* major, int* minor) {
        // The version arguments go both ways: the client's wish comes in and the server's answer
        // goes out. The minor number must be saved before it is overwritten below.
        current->query_minor_asked = *minor;
        EXPECT_EQ(*major, 2);
        *major = current->x_major;
        *minor = 0;
        return 0;
    }
    static int MX_SYSV select_events(void*, x11::Window window, x11::EventMask* masks, int count) {
        EXPECT_EQ(window, 0x55u);
        EXPECT_EQ(count, 1);
        // Device id 1 means all master devices in XInput 2.
        EXPECT_EQ(masks->deviceid, 1);
        // The mask bytes are copied because the caller's array need not outlive the call.
        for (int i = 0; i < masks->mask_len; ++i) current->select_mask.push_back(masks->mask[i]);
        return 0;
    }
};

// The fake wl_display_interface, and the host's pointer to its display.
const char FAKE_WL_DISPLAY_INTERFACE[32] = "wl_display";
// One description serves for the registry, seat, pointer and keyboard symbols, as no event is
// delivered that would need their real contents.
const wl::Interface FAKE_INTERFACE{"wl_x", 9, 0, nullptr, 0, nullptr};

void* MX_SYSV FakeLibraries::dlsym(void*, const char* name) {
    // Tested before the table, so a name in missing is denied even though an entry exists.
    if (current->missing.count(name)) return nullptr;
    static const std::map<std::string, void*> symbols = {
        {"wl_display_interface", const_cast<char*>(FAKE_WL_DISPLAY_INTERFACE)},
        {"wl_proxy_create_wrapper", reinterpret_cast<void*>(&create_wrapper)},
        {"wl_proxy_wrapper_destroy", reinterpret_cast<void*>(&wrapper_destroy)},
        {"wl_display_create_queue", reinterpret_cast<void*>(&create_queue)},
        {"wl_proxy_set_queue", reinterpret_cast<void*>(&set_queue)},
        {"wl_proxy_marshal_array_flags", reinterpret_cast<void*>(&marshal)},
        {"wl_proxy_add_dispatcher", reinterpret_cast<void*>(&add_dispatcher)},
        {"wl_proxy_get_version", reinterpret_cast<void*>(&get_version)},
        {"wl_display_dispatch_queue_pending", reinterpret_cast<void*>(&dispatch_pending)},
        {"wl_display_flush", reinterpret_cast<void*>(&wl_flush)},
        {"wl_proxy_destroy", reinterpret_cast<void*>(&proxy_destroy)},
        {"wl_registry_interface", const_cast<wl::Interface*>(&FAKE_INTERFACE)},
        {"wl_seat_interface", const_cast<wl::Interface*>(&FAKE_INTERFACE)},
        {"wl_pointer_interface", const_cast<wl::Interface*>(&FAKE_INTERFACE)},
        {"wl_keyboard_interface", const_cast<wl::Interface*>(&FAKE_INTERFACE)},
        {"XOpenDisplay", reinterpret_cast<void*>(&open_display)},
        {"XDefaultRootWindow", reinterpret_cast<void*>(&root)},
        {"XQueryExtension", reinterpret_cast<void*>(&query_extension)},
        {"XSetErrorHandler", reinterpret_cast<void*>(&set_error_handler)},
        {"XInternAtom", reinterpret_cast<void*>(&intern_atom)},
        {"XPending", reinterpret_cast<void*>(&zero)},
        {"XNextEvent", reinterpret_cast<void*>(&zero)},
        {"XGetEventData", reinterpret_cast<void*>(&zero)},
        {"XFreeEventData", reinterpret_cast<void*>(&zero)},
        {"XGetInputFocus", reinterpret_cast<void*>(&zero)},
        {"XGetWindowProperty", reinterpret_cast<void*>(&zero)},
        {"XFree", reinterpret_cast<void*>(&zero)},
        {"XFlush", reinterpret_cast<void*>(&zero)},
        {"XIQueryVersion", reinterpret_cast<void*>(&query_version)},
        {"XISelectEvents", reinterpret_cast<void*>(&select_events)},
    };
    auto it = symbols.find(name);
    // A name outside the table gives null, as dlsym does for an unknown symbol.
    return it == symbols.end() ? nullptr : it->second;
}

class PointerStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Set first, so the fakes can be called from here on. The object is a member of the
        // fixture and keeps its address through the test.
        FakeLibraries::current = &libs;
        reset_native_pointer_for_test();
        reset_pointer_listener_for_test();
        // The listener is not tried at all while this is 0.
        NATIVE_HOST.active.store(1);
        // The listener takes its loader functions from this record, so storing the fakes here
        // keeps the machine's real display libraries out of the test.
        NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&FakeLibraries::dlopen));
        NATIVE_HOST.dlsym.store(reinterpret_cast<std::uintptr_t>(&FakeLibraries::dlsym));
        display = new_display_object(reinterpret_cast<std::uintptr_t>(FAKE_WL_DISPLAY_INTERFACE));
        // Placed where the search looks, so unless a test changes something the Wayland start
        // succeeds.
        g_display_in_bss.display = reinterpret_cast<std::uintptr_t>(display);
    }
    void TearDown() override {
        // The listener keeps a pointer to the display, so it is reset before the display is
        // deleted at the end.
        reset_pointer_listener_for_test();
        reset_native_pointer_for_test();
        reset_native_host_for_test();
        g_display_in_bss.display = 0;
        delete display;
    }

    testing::FakeWindows windows;  // the heap
    FakeLibraries libs;
    FakeDisplayObject* display = nullptr;
};

using Outcome = PointerStart::Outcome;

// One case of the table. arrange runs after SetUp on the fresh libraries and display and spoils
// what the case needs; the lambdas capture nothing, so they convert to a plain function pointer.
struct StartRow {
    const char* name;
    void (*arrange)(FakeLibraries&, FakeDisplayObject&);
    Outcome outcome;
    const char* text;
};

TEST_F(PointerStartTest, reports_the_listener_or_the_reason_it_has_none) {
    // Wayland is tried first and X11 after it. When both fail, a Wayland attempt that found the
    // library and got beyond "no connection" supplies the reason; otherwise the reason comes from
    // X11.
    const StartRow rows[] = {
        {"wayland_first", [](FakeLibraries&, FakeDisplayObject&) {}, Outcome::listening,
         "Wayland, on the host's connection"},
        {"x11_when_the_host_has_no_wayland_library", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries.erase("libwayland-client.so.0");
         }, Outcome::listening, "X11 raw events"},
        {"x11_when_no_display_is_found", [](FakeLibraries&, FakeDisplayObject& d) { d.self = 0; },
         Outcome::listening, "X11 raw events"},
        {"x11_when_the_wayland_start_fails_later", [](FakeLibraries& l, FakeDisplayObject&) {
             // Here the display is found and a queue is made before Wayland fails, and X11 must
             // still get its turn.
             l.wayland_registry = false;
         }, Outcome::listening, "X11 raw events"},
        {"no_libx11", [](FakeLibraries& l, FakeDisplayObject&) {
             // The assignment replaces the whole set, so the Wayland library is gone as well as
             // libX11.
             l.libraries = {"libXi.so.6"};
         }, Outcome::not_listening, "no Wayland connection, and no libX11"},
        {"no_libxi", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries = {"libX11.so.6"};
         }, Outcome::not_listening, "no Wayland connection, and no libXi"},
        {"an_x_function_missing", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries.erase("libwayland-client.so.0");
             // Two functions are absent, but the text names one of them, pending.
             l.missing = {"XPending", "XFlush"};
         }, Outcome::not_listening, "a function is missing: pending"},
        {"an_xi_function_missing", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries.erase("libwayland-client.so.0");
             l.missing = {"XISelectEvents"};
         }, Outcome::not_listening, "a function is missing: select"},
        {"no_x_display", [](FakeLibraries& l, FakeDisplayObject& d) {
             // A wrong id makes the display search fail, so Wayland counts as having no connection
             // although its library is loaded.
             d.id = 5;
             l.x_display = false;
         }, Outcome::not_listening, "no Wayland connection, and no X display"},
        {"no_xinput_extension", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries.erase("libwayland-client.so.0");
             l.x_extension = false;
         }, Outcome::not_listening, "the X server has no XInput 2"},
        {"xinput_1_only", [](FakeLibraries& l, FakeDisplayObject&) {
             l.libraries.erase("libwayland-client.so.0");
             l.x_major = 1;
         }, Outcome::not_listening, "the X server has no XInput 2"},
        {"wayland_reason_wins_over_x11s", [](FakeLibraries& l, FakeDisplayObject&) {
             // Both ways fail here, and the reason is Wayland's because its library was there but
             // unusable.
             l.missing = {"wl_display_interface"};
             l.x_display = false;
         }, Outcome::not_listening, "libwayland-client has no wl_display_interface"},
        {"a_wayland_function_missing", [](FakeLibraries& l, FakeDisplayObject&) {
             // The text names version and not keyboard, so of these two a function is reported
             // before an interface.
             l.missing = {"wl_proxy_get_version", "wl_keyboard_interface"};
             // Without libX11 the fallback fails too. If it started, the result would be listening
             // and the Wayland reason would not be seen.
             l.libraries.erase("libX11.so.6");
         }, Outcome::not_listening, "a function is missing: version"},
        {"a_wayland_interface_missing", [](FakeLibraries& l, FakeDisplayObject&) {
             l.missing = {"wl_keyboard_interface"};
             l.libraries.erase("libX11.so.6");
         }, Outcome::not_listening, "a function is missing: keyboard"},
        {"no_event_queue", [](FakeLibraries& l, FakeDisplayObject&) {
             l.wayland_queue = false;
             l.libraries.erase("libX11.so.6");
         }, Outcome::not_listening, "no event queue on the host's Wayland connection"},
        {"no_registry", [](FakeLibraries& l, FakeDisplayObject&) {
             l.wayland_registry = false;
             l.libraries.erase("libX11.so.6");
         }, Outcome::not_listening, "no registry on the host's Wayland connection"},
    };
    for (const StartRow& row : rows) {
        SCOPED_TRACE(row.name);
        // The test framework has run SetUp once for the whole test, so each row tears down and
        // sets up by hand. The settings are replaced in between, in the same object, and current
        // still points at them.
        TearDown();
        libs = FakeLibraries{};
        SetUp();
        row.arrange(libs, *display);
        // After the reset no earlier try counts, so the retry wait does not hold this one back.
        PointerStart start = start_pointer_listener(1000);
        EXPECT_EQ(start.outcome, row.outcome);
        EXPECT_EQ(start.text(), row.text);
        bool wayland = std::string(row.text) == "Wayland, on the host's connection";
        // The record is the dispatcher's only while the Wayland listener runs.
        EXPECT_EQ(NATIVE_POINTER.wayland.load() != nullptr, wayland);
    }
}

TEST_F(PointerStartTest, the_wayland_listener_puts_its_registry_on_its_own_queue) {
    PointerStart start = start_pointer_listener(0);
    ASSERT_EQ(start.outcome, Outcome::listening);
    // The queue is set on the wrapper before the registry is requested. In the other order,
    // registry events could land on the host's queue and be dispatched by the host. The wrapper is
    // needed just for that request and is destroyed after it, and the flush sends the request out.
    EXPECT_EQ(libs.calls, (std::vector<std::string>{"set_queue", "marshal 1", "wrapper_destroy", "add_dispatcher 1",
                                                    "wl_flush"}));
    WaylandPointer* w = NATIVE_POINTER.wayland.load();
    ASSERT_NE(w, nullptr);
    // The listener keeps the host's own display object, not the wrapper.
    EXPECT_EQ(w->display, static_cast<void*>(display));
    // The seat would come from a registry event, and nothing has been dispatched yet.
    EXPECT_EQ(w->seat, nullptr);
    EXPECT_EQ(w->pointer_focus, 0);
    // The fake dlsym knows no symbol for this protocol, so the listener has to bring the
    // description itself.
    EXPECT_STREQ(w->manager_interface->name, "zwp_relative_pointer_manager_v1");
}

TEST_F(PointerStartTest, the_x11_listener_announces_xinput_2_2_and_selects_the_raw_events) {
    libs.libraries.erase("libwayland-client.so.0");
    ASSERT_EQ(start_pointer_listener(0).outcome, Outcome::listening);
    EXPECT_EQ(libs.query_minor_asked, 2);
    // Event n is bit n % 8 of byte n / 8: 15 gives 0x80 in byte 1, while 16 and 17 give 0x01 and
    // 0x02, together 0x03, in byte 2. These are raw button press, raw button release and raw
    // motion.
    EXPECT_EQ(libs.select_mask, (std::vector<int>{0x00, 0x80, 0x03}));  // events 15, 16, 17
}

TEST_F(PointerStartTest, retries_every_10_s_until_a_listener_runs_then_never) {
    libs.libraries.clear();
    struct Try {
        std::uint64_t now;
        Outcome outcome;
    };
    // The try at 5000 fails, so 14999 is too early and 15000 is due; that one fails too and moves
    // the next to 25000. The listener then runs, and neither 35000 nor a time close to the 64-bit
    // limit starts another.
    const Try tries[] = {
        {5000, Outcome::not_listening}, {14999, Outcome::not_tried},  {15000, Outcome::not_listening},
        {24000, Outcome::not_tried},    {25000, Outcome::listening},  {35000, Outcome::not_tried},
        {~std::uint64_t{0} - 1, Outcome::not_tried},
    };
    for (const Try& t : tries) {
        // X11 appears just in time for the third real try, which is the one that succeeds.
        if (t.now == 25000) libs.libraries = {"libX11.so.6", "libXi.so.6"};
        EXPECT_EQ(start_pointer_listener(t.now).outcome, t.outcome) << t.now;
    }
}

TEST_F(PointerStartTest, a_queue_left_by_a_failed_try_serves_the_next_one) {
    libs.wayland_registry = false;
    // Without libX11 the first two tries fail outright instead of falling back, so the listener
    // comes back to Wayland.
    libs.libraries.erase("libX11.so.6");
    EXPECT_EQ(start_pointer_listener(0).outcome, Outcome::not_listening);
    // Steps of 10,000 ms are just long enough for each call to be a real try.
    EXPECT_EQ(start_pointer_listener(10000).outcome, Outcome::not_listening);
    libs.wayland_registry = true;
    EXPECT_EQ(start_pointer_listener(20000).outcome, Outcome::listening);
    // Three tries made a single queue. A new one for each try would leave the earlier ones behind
    // on the host's connection.
    EXPECT_EQ(libs.queues_made, 1);
    EXPECT_EQ(NATIVE_POINTER.wayland.load()->queue, static_cast<void*>(&libs.calls));
}

TEST_F(PointerStartTest, nothing_outside_the_native_host) {
    // SetUp has provided working libraries and a display, so the inactive host is the one reason
    // left for doing nothing.
    NATIVE_HOST.active.store(0);
    EXPECT_EQ(start_pointer_listener(0).outcome, Outcome::not_tried);
    // Pumping without a listener is allowed and gives no latches.
    EXPECT_EQ(pump_pointer_events().latches, 0u);
    EXPECT_TRUE(libs.calls.empty());
}

TEST_F(PointerStartTest, a_failed_wayland_connection_drops_the_listener_for_good) {
    ASSERT_EQ(start_pointer_listener(0).outcome, Outcome::listening);
    // State as it would be in the middle of use: focus held, buttons down, and a press latched but
    // not yet collected.
    NATIVE_POINTER.focus.store(1);
    NATIVE_POINTER.held_buttons.store(3);
    NATIVE_POINTER.button_latches.store(1u << 1);
    libs.wayland_dispatch = -1;
    PointerPump pump = pump_pointer_events();
    EXPECT_TRUE(pump.listener_lost);
    // The latched press is still handed over with the loss, so a click made just before it is not
    // swallowed.
    EXPECT_EQ(pump.latches, 1u << 1);
    EXPECT_EQ(NATIVE_POINTER.wayland.load(), nullptr);
    EXPECT_EQ(NATIVE_POINTER.focus.load(), 0);
    // No release can arrive over the lost connection, so a button left as held would stay down.
    EXPECT_EQ(NATIVE_POINTER.held_buttons.load(), 0u);
    // The loss is reported by one pump; the next has no listener to lose.
    EXPECT_FALSE(pump_pointer_events().listener_lost);
    // Far beyond the 10 s wait and with X11 available, so not_tried means that the loss has ended
    // the retries.
    EXPECT_EQ(start_pointer_listener(1'000'000).outcome, Outcome::not_tried);
}

TEST_F(PointerStartTest, a_dispatch_that_delivered_events_flushes_the_requests_they_made) {
    ASSERT_EQ(start_pointer_listener(0).outcome, Outcome::listening);
    // Removes the calls made by the start, so that what is logged from here on comes from the
    // pumps.
    libs.calls.clear();
    libs.wayland_dispatch = 0;
    pump_pointer_events();
    EXPECT_TRUE(libs.calls.empty());
    // A positive result means handlers have run and may have queued requests, which stay in the
    // client's buffer until a flush. With 0 events there is nothing new to send.
    libs.wayland_dispatch = 3;
    pump_pointer_events();
    EXPECT_EQ(libs.calls, (std::vector<std::string>{"wl_flush"}));
}

// With the host's real loader: a process that never loaded the client
// library, and one whose display lies only on the heap, are not on Wayland
// (the reason reported is then X11's: here libX11 is refused).
void* MX_SYSV dlopen_without_x11(const char* file, int flags) {
    // Refusing libX11 makes the expected text the same on machines with and without an X server.
    if (std::string(file) == "libX11.so.6") return nullptr;
    return ::dlopen(file, flags);
}
// Wrapped to give dlsym the calling convention the listener expects, and an address that can be
// stored.
void* MX_SYSV real_dlsym(void* handle, const char* name) { return ::dlsym(handle, name); }

TEST_F(PointerStartTest, with_the_real_loader_a_process_without_the_wayland_library_is_not_on_wayland) {
    ::testing::GTEST_FLAG(death_test_style) = "threadsafe";
    // Replaces the fake loader from SetUp, so the children below see the real libraries of the
    // machine, apart from libX11.
    NATIVE_HOST.dlopen.store(reinterpret_cast<std::uintptr_t>(&dlopen_without_x11));
    NATIVE_HOST.dlsym.store(reinterpret_cast<std::uintptr_t>(&real_dlsym));
    // Run in a child process, which must not have the Wayland library loaded: exit code 2 means
    // that it already had, and 1 that the reason was wrong. The threadsafe style starts the test
    // program afresh for the child, so SetUp and the two stores above run there again.
    EXPECT_EXIT(
        {
            if (::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD) != nullptr) std::_Exit(2);
            PointerStart start = start_pointer_listener(0);
            std::_Exit(start.text() == "no Wayland connection, and no libX11" ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // This child loads the real library, which a separate process keeps out of later tests. Code 3
    // means the machine does not have it. The global from SetUp is cleared, so the one valid
    // display object is reachable through a heap block alone, and the start must report no Wayland
    // connection. Reading *holder afterwards keeps that block in use across the search.
    EXPECT_EXIT(
        {
            void* library = ::dlopen("libwayland-client.so.0", RTLD_NOW);
            if (library == nullptr) std::_Exit(3);
            g_display_in_bss.display = 0;
            auto interface = reinterpret_cast<std::uintptr_t>(::dlsym(library, "wl_display_interface"));
            auto* on_heap = new_display_object(interface);
            auto** holder = new FakeDisplayObject*(on_heap);
            PointerStart start = start_pointer_listener(0);
            bool ok = start.text() == "no Wayland connection, and no libX11" && *holder != nullptr;
            std::_Exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace mx::native
