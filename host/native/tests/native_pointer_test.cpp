// The Wayland dispatcher against a fake client library: synthetic argument
// arrays in, NATIVE_POINTER and the requests it sent out.

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/native/wayland_pointer.h"
#include "host/native/wayland_protocol.h"
#include "host/native/native_pointer_state.h"
#include "host/tests/fake_win.h"

namespace mx::native {
namespace {

// Stands in for the library's opaque proxy, which the dispatcher only passes around as a pointer.
// The marshal fake compares the name to decide which arguments to print, so the short names it
// assigns are part of how it works and not just labels.
struct FakeProxy {
    std::string name;
    std::uint32_t version;
    std::uintptr_t kind = 0;  // the dispatcher's kind, once attached
    // A destroyed proxy is only marked and stays in the deque, so a dispatcher that still holds it
    // makes `send` fail its assertion instead of reading freed memory.
    bool destroyed = false;
};

// The fake library: every request is recorded as one line of text, every
// object it makes is a FakeProxy.
struct FakeWayland {
    // The library's entry points are plain functions with no context argument, so they find the
    // running test's fake here. SetUp must set it before the first event.
    static FakeWayland* current;
    // A deque because push_back leaves references to existing elements valid; a vector could move
    // the proxies whose addresses the dispatcher keeps.
    std::deque<FakeProxy> proxies;
    std::vector<std::string> requests;
    // Makes requests that would create an object return null. The request is still recorded.
    bool fail_requests = false;

    FakeProxy* make(std::string name, std::uint32_t version) {
        proxies.push_back({std::move(name), version});
        return &proxies.back();
    }
    static FakeProxy& of(void* p) { return *static_cast<FakeProxy*>(p); }

    // Serves every request the dispatcher sends. It writes the text line first, then returns a new
    // proxy if an interface was passed, or null. A line reads "object.opcode(arguments) interface
    // vN destroy", with the parts that don't apply left out.
    static wl::Proxy* MX_SYSV marshal(wl::Proxy* proxy, std::uint32_t opcode, const wl::Interface* interface,
                                      std::uint32_t version, std::uint32_t flags, wl::Argument* args) {
        FakeWayland& f = *current;
        std::string line = of(proxy).name + "." + std::to_string(opcode);
        if (of(proxy).name == "registry") {
            // Bind carries the global's name, the interface name and the version, so a seat
            // announced as 7 and bound at 5 reads "registry.0(7,wl_seat,5)".
            line += "(" + std::to_string(args[0].u) + "," + args[1].s + "," + std::to_string(args[2].u) + ")";
        } else if (of(proxy).name == "manager" && opcode == 1) {
            // Argument 0 is the slot for the new object, so the pointer that the relative pointer
            // belongs to is argument 1.
            line += "(" + of(args[1].o).name + ")";
        }
        if (interface != nullptr) line += std::string(" ") + interface->name + " v" + std::to_string(version);
        if ((flags & wl::MARSHAL_FLAG_DESTROY) != 0) {
            line += " destroy";
            of(proxy).destroyed = true;
        }
        f.requests.push_back(line);
        if (interface == nullptr || f.fail_requests) return nullptr;
        std::string made = interface->name;
        // The wire names are shortened for the expected texts. "manager" has to match the
        // comparison above, or the pointer argument would drop out of the recorded line.
        if (made == "wl_seat") made = "seat";
        if (made == "wl_pointer") made = "pointer";
        if (made == "wl_keyboard") made = "keyboard";
        if (made == "zwp_relative_pointer_manager_v1") made = "manager";
        if (made == "zwp_relative_pointer_v1") made = "relative";
        return f.make(made, version);
    }
    static int MX_SYSV add_dispatcher(wl::Proxy* proxy, wl::DispatcherFn fn, const void* kind, void*) {
        // Every object must be attached to the one shared dispatcher; the kind is what tells them
        // apart when an event arrives.
        EXPECT_EQ(fn, &dispatch_wayland_event);
        of(proxy).kind = reinterpret_cast<std::uintptr_t>(kind);
        return 0;
    }
    // A created proxy reports the version its request asked for, so the version a test announces
    // for the seat carries on to its pointer and keyboard.
    static std::uint32_t MX_SYSV get_version(wl::Proxy* proxy) { return of(proxy).version; }
    static void MX_SYSV proxy_destroy(wl::Proxy* proxy) {
        // Worded differently from a destroying request, so a test can tell whether the compositor
        // was told or only the local object was dropped.
        current->requests.push_back(of(proxy).name + " destroyed locally");
        of(proxy).destroyed = true;
    }
};
FakeWayland* FakeWayland::current = nullptr;

// The host library's core interfaces, as far as the dispatcher reads them.
const wl::Interface SEAT{"wl_seat", 9, 0, nullptr, 0, nullptr};
// Only the names and versions hold real values; the request and event tables are empty. Version 9
// is above what the dispatcher binds, so its own limit of 8 shows in the tests.
const wl::Interface POINTER{"wl_pointer", 9, 0, nullptr, 0, nullptr};
const wl::Interface KEYBOARD{"wl_keyboard", 9, 0, nullptr, 0, nullptr};
const wl::Interface REGISTRY{"wl_registry", 1, 0, nullptr, 0, nullptr};

enum class To { registry, seat, pointer, keyboard, relative };

// One event as data. It names a role and not a proxy, because the object may only come into being
// through an earlier event in the same list.
struct Event {
    To to;
    std::uint32_t opcode;
    // 64 bits wide so that both unsigned and signed 32-bit values fit in a braced list without
    // narrowing.
    std::vector<std::int64_t> args;  // numbers; a text argument is given by `text`
    const char* text = nullptr;
};

// Event builders, in the protocol's argument order.
Event global(const char* interface, std::uint32_t version, std::uint32_t name = 7) {
    return {To::registry, 0, {name, 0, version}, interface};
}
Event capabilities(std::uint32_t caps) { return {To::seat, 0, {caps}}; }
Event pointer_enter() { return {To::pointer, 0, {1, 0, 0, 0}}; }
Event pointer_leave() { return {To::pointer, 1, {2, 0}}; }
Event button(std::uint32_t code, std::uint32_t state) { return {To::pointer, 3, {3, 0, code, state}}; }
// The value is 24.8 fixed point, so 10 * 256 means ten units. Axis 0 is vertical.
Event axis(std::int32_t value, std::uint32_t which = 0) { return {To::pointer, 4, {0, which, value}}; }
Event frame() { return {To::pointer, 5, {}}; }
Event discrete(std::int32_t steps) { return {To::pointer, 8, {0, steps}}; }
Event value120(std::int32_t v) { return {To::pointer, 9, {0, v}}; }
Event keyboard_enter() { return {To::keyboard, 1, {4, 0, 0}}; }
Event keyboard_leave() { return {To::keyboard, 2, {5, 0}}; }
// The accelerated pair is sent as three times the unaccelerated one, so reading the wrong
// arguments shows: relative(384, 0) must give 384 and not 1152.
Event relative(std::int32_t dx, std::int32_t dy) { return {To::relative, 0, {0, 0, dx * 3, dy * 3, dx, dy}}; }

constexpr std::uint32_t CAP_POINTER = 1, CAP_KEYBOARD = 2;
// The codes don't pair up in numeric order: side and back both count as the first extra button,
// extra and forward as the second.
constexpr std::uint32_t BTN_LEFT = 0x110, BTN_SIDE = 0x113, BTN_EXTRA = 0x114, BTN_FORWARD = 0x115,
                        BTN_BACK = 0x116;

std::vector<Event> repeat(std::vector<Event> events, int n) {
    std::vector<Event> out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), events.begin(), events.end());
    return out;
}

class Dispatcher : public ::testing::Test {
protected:
    // Also called by hand for each table row, so it must bring a used fixture back to the start.
    void SetUp() override {
        reset_native_pointer_for_test();
        FakeWayland::current = &fake;
        registry = fake.make("registry", 1);
        RelativePointerProtocol protocol = build_relative_pointer_protocol(&POINTER);
        // Drops the objects of an earlier row, whose proxies have already been erased.
        std::memset(&record, 0, sizeof record);
        record.marshal = &FakeWayland::marshal;
        record.add_dispatcher = &FakeWayland::add_dispatcher;
        record.get_version = &FakeWayland::get_version;
        record.proxy_destroy = &FakeWayland::proxy_destroy;
        record.registry_interface = &REGISTRY;
        record.seat_interface = &SEAT;
        record.pointer_interface = &POINTER;
        record.keyboard_interface = &KEYBOARD;
        record.manager_interface = protocol.manager;
        record.relative_pointer_interface = protocol.relative_pointer;
        // Published last, once every function and interface the dispatcher reads is filled in.
        NATIVE_POINTER.wayland.store(&record);
    }
    void TearDown() override { reset_native_pointer_for_test(); }

    // Looked up at the moment of sending, so an event reaches the object that the events before it
    // made. Null when the dispatcher holds no such object.
    wl::Proxy* target(To to) {
        switch (to) {
        case To::registry: return registry;
        case To::seat: return record.seat;
        case To::pointer: return record.pointer;
        case To::keyboard: return record.keyboard;
        case To::relative: return record.relative_pointer;
        }
        return nullptr;
    }

    // Calls the dispatcher as the library would: with the kind stored at attachment, the proxy,
    // the opcode and an argument array. The message description is null, so the kind and opcode
    // must be enough.
    void send(const Event& e) {
        wl::Proxy* proxy = target(e.to);
        ASSERT_NE(proxy, nullptr) << "no object for an event";
        ASSERT_FALSE(FakeWayland::of(proxy).destroyed);
        std::uintptr_t kind = FakeWayland::of(proxy).kind;
        // SetUp makes the registry directly, without add_dispatcher, so its kind is given here.
        if (e.to == To::registry) kind = 1;
        ASSERT_NE(kind, 0u) << FakeWayland::of(proxy).name << " has no dispatcher";
        // Zeroed so that surfaces and other arguments not set are null. An event may have at most
        // eight arguments; the longest here has six.
        wl::Argument args[8] = {};
        // The members of the argument union share their storage, so writing the signed one also
        // sets the unsigned, fixed-point and descriptor values.
        for (std::size_t i = 0; i < e.args.size(); ++i) args[i].i = static_cast<std::int32_t>(e.args[i]);
        // Replaces the 0 that `global` puts in slot 1 as a placeholder.
        if (e.text != nullptr) args[1].s = e.text;
        dispatch_wayland_event(reinterpret_cast<const void*>(kind), proxy, e.opcode, nullptr, args);
    }
    void send(const std::vector<Event>& events) {
        for (const Event& e : events) {
            send(e);
            // A failed ASSERT only leaves the inner `send`, so the list has to be stopped here.
            if (HasFatalFailure()) return;
        }
    }

    // A seat of `version` with a pointer (and the relative pointer), the
    // pointer on the game's surface.
    void bound_pointer(std::uint32_t version = 7) {
        // The manager takes name 8 because the seat already uses the default 7. The capabilities
        // must come before the enter event, since they create the pointer that receives it.
        send({global("wl_seat", version), global("zwp_relative_pointer_manager_v1", 1, 8),
              capabilities(CAP_POINTER), pointer_enter()});
        // Leaves each test with only the requests caused by its own events.
        fake.requests.clear();
    }

    testing::FakeWindows windows;  // the heap
    FakeWayland fake;
    FakeProxy* registry = nullptr;
    // The dispatcher writes the objects it creates into this record, and `target` reads them back.
    WaylandPointer record;
};

// Held and latched buttons are numbered differently: left is held bit 0 but latch bit 1, and the
// first extra button is held value 8 but latch bit 5. A latch outlasts the release.
struct Folded {
    std::uint8_t focus;
    std::int64_t x;
    std::int32_t wheel;
    std::uint32_t events;
    std::uint32_t held;
    std::uint32_t latches;
};

// The events follow `bound_pointer`, so each row starts with the pointer focused and all counts at
// zero.
struct Row {
    const char* name;
    std::vector<Event> events;
    Folded expected;
};

// An axis value becomes wheel steps as value * 8 / 256, negated: three frames of 5 * 256 give 40
// each, so -120. For axis(3) each frame adds 24/256; ten make 240/256, no step, and the eleventh
// reaches 264/256, one step. A discrete step replaces the axis value of its frame, which alone
// would have given -80. In the keyboard row, motion 5 arrives without keyboard focus and only
// counts, while 7 is added although the pointer has left.
TEST_F(Dispatcher, folds_event_sequences_into_the_native_pointer) {
    const Row rows[] = {
        {"axis_and_discrete_for_one_notch_count_once", {axis(10 * 256), discrete(1), frame()}, {1, 0, -120, 1, 0, 0}},
        {"five_units_three_times_make_one_notch",
         repeat({axis(5 * 256), frame()}, 3),
         {1, 0, -120, 3, 0, 0}},
        {"a_hundredth_unit_is_carried_until_it_makes_a_step",  // 0.01 is the fixed value 3: 24/256 a frame
         repeat({axis(3), frame()}, 10),
         {1, 0, 0, 0, 0, 0}},
        {"the_carry_gives_a_step_at_the_eleventh_frame", repeat({axis(3), frame()}, 11), {1, 0, -1, 1, 0, 0}},
        {"scrolling_down_one_notch_is_minus_120", {discrete(1), frame()}, {1, 0, -120, 1, 0, 0}},
        {"scrolling_up_one_notch_is_plus_120", {discrete(-1), frame()}, {1, 0, 120, 1, 0, 0}},
        {"value120_of_60_twice_is_minus_120", repeat({value120(60), frame()}, 2), {1, 0, -120, 2, 0, 0}},
        {"the_horizontal_axis_is_ignored", {axis(30 * 256, 1), discrete(0), frame()}, {1, 0, 0, 0, 0, 0}},
        {"motion_with_focus_adds_the_unaccelerated_values", {relative(384, -256)}, {1, 384, 0, 1, 0, 0}},
        {"motion_without_focus_only_counts", {pointer_leave(), relative(384, 0)}, {0, 0, 0, 1, 0, 0}},
        {"wheel_without_focus_only_counts", {pointer_leave(), discrete(1), frame()}, {0, 0, 0, 1, 0, 0}},
        {"left_press_holds_and_latches", {button(BTN_LEFT, 1)}, {1, 0, 0, 1, 1, 1u << 1}},
        {"left_release_clears_the_held_bit", {button(BTN_LEFT, 1), button(BTN_LEFT, 0)}, {1, 0, 0, 2, 0, 1u << 1}},
        {"side_is_the_first_extra_button", {button(BTN_SIDE, 1)}, {1, 0, 0, 1, 8, 1u << 5}},
        {"back_is_the_first_extra_button", {button(BTN_BACK, 1)}, {1, 0, 0, 1, 8, 1u << 5}},
        {"extra_is_the_second_extra_button", {button(BTN_EXTRA, 1)}, {1, 0, 0, 1, 16, 1u << 6}},
        {"forward_is_the_second_extra_button", {button(BTN_FORWARD, 1)}, {1, 0, 0, 1, 16, 1u << 6}},
        {"an_unknown_button_is_ignored", {button(0x117, 1)}, {1, 0, 0, 0, 0, 0}},
        {"a_press_without_focus_holds_without_latch", {pointer_leave(), button(BTN_SIDE, 1)}, {0, 0, 0, 1, 8, 0}},
        {"leaving_with_a_button_held_clears_it", {button(BTN_LEFT, 1), pointer_leave()}, {0, 0, 0, 1, 0, 1u << 1}},
        {"losing_the_pointer_clears_the_held_buttons_and_the_focus",
         {button(BTN_LEFT, 1), capabilities(0)},
         {0, 0, 0, 1, 0, 1u << 1}},
        {"keyboard_focus_decides_over_the_pointer",
         {pointer_leave(), capabilities(CAP_POINTER | CAP_KEYBOARD), pointer_enter(), keyboard_leave(), relative(5, 0),
          keyboard_enter(), pointer_leave(), relative(7, 0)},
         {1, 7, 0, 2, 0, 0}},
        {"without_the_keyboard_focus_follows_the_pointer_again",
         {capabilities(CAP_POINTER | CAP_KEYBOARD), keyboard_leave(), capabilities(CAP_POINTER), relative(3, 0)},
         {1, 3, 0, 1, 0, 0}},
        {"keyboard_leave_with_a_button_held_clears_it",
         {capabilities(CAP_POINTER | CAP_KEYBOARD), keyboard_enter(), button(BTN_LEFT, 1), keyboard_leave()},
         {0, 0, 0, 1, 0, 1u << 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        // Must come before SetUp, which puts the new registry proxy into this deque.
        fake.proxies.clear();
        fake.requests.clear();
        SetUp();
        bound_pointer();
        send(row.events);
        if (HasFatalFailure()) return;
        Folded got{NATIVE_POINTER.focus.load(),        NATIVE_POINTER.x.load(),
                   NATIVE_POINTER.wheel.load(),        NATIVE_POINTER.events.load(),
                   NATIVE_POINTER.held_buttons.load(), NATIVE_POINTER.button_latches.load()};
        EXPECT_EQ(got.focus, row.expected.focus);
        EXPECT_EQ(got.x, row.expected.x);
        EXPECT_EQ(got.wheel, row.expected.wheel);
        EXPECT_EQ(got.events, row.expected.events);
        EXPECT_EQ(got.held, row.expected.held);
        EXPECT_EQ(got.latches, row.expected.latches);
    }
}

using Requests = std::vector<std::string>;

// The first seat and the first manager win; later ones and unrelated globals cause no request. The
// manager announced at version 2 is bound at 1.
TEST_F(Dispatcher, binds_the_seat_and_manager_and_makes_the_objects) {
    send({global("wl_output", 4, 3), global("wl_seat", 9, 5), global("wl_seat", 9, 6),
          global("zwp_relative_pointer_manager_v1", 2, 8), global("zwp_relative_pointer_manager_v1", 1, 9)});
    EXPECT_EQ(fake.requests,
              (Requests{"registry.0(5,wl_seat,8) wl_seat v8",
                        "registry.0(8,zwp_relative_pointer_manager_v1,1) zwp_relative_pointer_manager_v1 v1"}));
    fake.requests.clear();
    send(capabilities(CAP_POINTER | CAP_KEYBOARD));
    // The pointer comes before the relative pointer because the manager's request takes it as an
    // argument.
    EXPECT_EQ(fake.requests, (Requests{"seat.0 wl_pointer v8", "manager.1(pointer) zwp_relative_pointer_v1 v1",
                                       "seat.1 wl_keyboard v8"}));
    EXPECT_EQ(FakeWayland::of(record.pointer).kind, 3u);
    EXPECT_EQ(FakeWayland::of(record.keyboard).kind, 4u);
    EXPECT_EQ(FakeWayland::of(record.relative_pointer).kind, 5u);
    EXPECT_EQ(record.keyboard_present, 1);
}

// The three are the announced version, the host library's and the dispatcher's own limit: 5, 9 and
// 8 here, so 5.
TEST_F(Dispatcher, a_seat_is_bound_at_the_lowest_of_the_three_versions) {
    send(global("wl_seat", 5));
    EXPECT_EQ(fake.requests, (Requests{"registry.0(7,wl_seat,5) wl_seat v5"}));
}

// The reverse of the usual order: the pointer already exists, so the manager's arrival has to
// trigger the relative pointer.
TEST_F(Dispatcher, a_manager_announced_after_the_pointer_makes_the_relative_pointer) {
    send({global("wl_seat", 7), capabilities(CAP_POINTER)});
    EXPECT_EQ(record.relative_pointer, nullptr);
    fake.requests.clear();
    send(global("zwp_relative_pointer_manager_v1", 1, 8));
    EXPECT_EQ(fake.requests.back(), "manager.1(pointer) zwp_relative_pointer_v1 v1");
    EXPECT_NE(record.relative_pointer, nullptr);
}

TEST_F(Dispatcher, losing_and_regaining_the_pointer_destroys_and_remakes_both_objects) {
    bound_pointer(7);
    send({capabilities(CAP_KEYBOARD)});
    // The relative pointer goes first, as it was made from the pointer.
    EXPECT_EQ(fake.requests, (Requests{"relative.0 destroy", "pointer.1 destroy", "seat.1 wl_keyboard v7"}));
    EXPECT_EQ(record.pointer, nullptr);
    EXPECT_EQ(record.relative_pointer, nullptr);
    EXPECT_EQ(record.pointer_focus, 0);
    fake.requests.clear();
    send({capabilities(CAP_POINTER)});
    EXPECT_EQ(fake.requests, (Requests{"seat.0 wl_pointer v7", "manager.1(pointer) zwp_relative_pointer_v1 v1",
                                       "keyboard.0 destroy"}));
    // The old focus went with the old pointer, so a new enter event is needed before motion is
    // added to x.
    send({pointer_enter(), relative(384, 0)});
    EXPECT_EQ(NATIVE_POINTER.x.load(), 384);
}

// Releasing a pointer or keyboard came with version 3 of the seat's interfaces, so at 2 only the
// local object can be dropped. The relative pointer has a destroy request from its version 1.
TEST_F(Dispatcher, objects_of_a_version_without_release_are_destroyed_locally) {
    bound_pointer(2);
    send({capabilities(CAP_POINTER | CAP_KEYBOARD)});
    fake.requests.clear();
    send({capabilities(0)});
    EXPECT_EQ(fake.requests,
              (Requests{"relative.0 destroy", "pointer destroyed locally", "keyboard destroyed locally"}));
}

// The frame event exists from version 5 on; below that, waiting for one would hold the wheel back
// forever.
TEST_F(Dispatcher, before_version_5_each_axis_event_is_a_wheel_frame) {
    bound_pointer(4);
    send({axis(15 * 256), axis(-15 * 256)});
    // Fifteen units down and fifteen up are -120 and +120, which cancel, yet both count as events.
    EXPECT_EQ(NATIVE_POINTER.wheel.load(), 0);
    EXPECT_EQ(NATIVE_POINTER.events.load(), 2u);
    send(axis(30 * 256));
    EXPECT_EQ(NATIVE_POINTER.wheel.load(), -240);
}

TEST_F(Dispatcher, a_failed_request_leaves_the_object_absent_until_the_next_offer) {
    send(global("wl_seat", 7));
    fake.fail_requests = true;
    send(capabilities(CAP_POINTER));
    EXPECT_EQ(record.pointer, nullptr);
    fake.fail_requests = false;
    // The same capabilities again: the dispatcher has to go by the missing object, not by a change
    // in the bits.
    send(capabilities(CAP_POINTER));
    EXPECT_NE(record.pointer, nullptr);
}

TEST_F(Dispatcher, the_keymap_descriptor_is_closed) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    bound_pointer();
    send(capabilities(CAP_POINTER | CAP_KEYBOARD));
    // The descriptor is argument 1, between the keymap format and its size. Receiving it makes the
    // dispatcher its owner, even though the keymap isn't used, or each keymap would leak one.
    send(Event{To::keyboard, 0, {1, fds[0], 4096}});
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
    // Only the write end is left for the test to close.
    close(fds[1]);
}

TEST_F(Dispatcher, does_nothing_without_a_record_or_for_an_unknown_kind) {
    bound_pointer();
    wl::Argument args[6] = {};
    // Argument 4 is the unaccelerated x. One whole unit with the pointer focused would raise the
    // event count if either call were handled.
    args[4].f = 256;
    dispatch_wayland_event(reinterpret_cast<const void*>(6), record.relative_pointer, 0, nullptr, args);
    // The first call had a record but an unknown kind; this one has a valid kind but no record.
    NATIVE_POINTER.wayland.store(nullptr);
    dispatch_wayland_event(reinterpret_cast<const void*>(5), record.relative_pointer, 0, nullptr, args);
    EXPECT_EQ(NATIVE_POINTER.events.load(), 0u);
}

}  // namespace
}  // namespace mx::native
