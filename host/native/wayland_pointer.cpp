/*
 * Turns the events of one Wayland seat into the shared pointer state. Objects are made in a chain:
 * the registry's globals give the seat and the relative-pointer manager, the seat's capabilities
 * give the pointer and keyboard, and the relative pointer follows once manager and pointer both
 * exist. Motion and buttons are passed on at once, while wheel values gather in the record until
 * their frame ends. Focus follows the keyboard if the seat has one, otherwise the pointer's enter
 * and leave. The record must be in NATIVE_POINTER.wayland before events are dispatched, or they
 * are dropped.
 */
#include "host/native/wayland_pointer.h"

#include <string_view>

#include "host/process/heap.h"
#include "host/native/syscalls.h"
#include "host/native/wayland_protocol.h"
#include "host/native/native_pointer_state.h"

namespace mx::native {
namespace {

// Opcodes of the core protocol and of relative-pointer-unstable-v1.
constexpr std::uint32_t REGISTRY_GLOBAL = 0;
// Events and requests of an interface are numbered apart, so equal values here don't clash.
constexpr std::uint32_t REGISTRY_BIND = 0;
constexpr std::uint32_t SEAT_CAPABILITIES = 0;
constexpr std::uint32_t SEAT_GET_POINTER = 0;
constexpr std::uint32_t SEAT_GET_KEYBOARD = 1;
constexpr std::uint32_t POINTER_ENTER = 0;
constexpr std::uint32_t POINTER_LEAVE = 1;
constexpr std::uint32_t POINTER_BUTTON = 3;
constexpr std::uint32_t POINTER_AXIS = 4;
constexpr std::uint32_t POINTER_FRAME = 5;
constexpr std::uint32_t POINTER_AXIS_DISCRETE = 8;
constexpr std::uint32_t POINTER_AXIS_VALUE120 = 9;
constexpr std::uint32_t POINTER_RELEASE = 1;
constexpr std::uint32_t KEYBOARD_KEYMAP = 0;
constexpr std::uint32_t KEYBOARD_ENTER = 1;
constexpr std::uint32_t KEYBOARD_LEAVE = 2;
constexpr std::uint32_t KEYBOARD_RELEASE = 0;
constexpr std::uint32_t RELATIVE_MOTION = 0;
constexpr std::uint32_t RELATIVE_POINTER_DESTROY = 0;
constexpr std::uint32_t MANAGER_GET_RELATIVE_POINTER = 1;

constexpr std::uint32_t CAPABILITY_POINTER = 1;
constexpr std::uint32_t CAPABILITY_KEYBOARD = 2;
constexpr std::uint32_t AXIS_VERTICAL = 0;
constexpr std::uint32_t BUTTON_PRESSED = 1;

// release exists from version 3; frame and axis_discrete from version 5.
constexpr std::uint32_t RELEASE_SINCE = 3;
constexpr std::uint32_t FRAME_SINCE = 5;

constexpr std::uint32_t SEAT_VERSION_WANTED = 8;

// Linux input codes of the pointer buttons and their held-button bits.
struct ButtonBit {
    std::uint32_t code;
    unsigned bit;
};
// 0x113 and 0x116 share bit 3, 0x114 and 0x115 share bit 4, as mice report their side buttons
// under either pair. A code outside the table is ignored.
constexpr ButtonBit BUTTON_BITS[] = {
    {0x110, 0},  // BTN_LEFT
    {0x111, 1},  // BTN_RIGHT
    {0x112, 2},  // BTN_MIDDLE
    {0x113, 3},  // BTN_SIDE
    {0x114, 4},  // BTN_EXTRA
    {0x115, 4},  // BTN_FORWARD
    {0x116, 3},  // BTN_BACK
};

std::uint32_t min3(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t m = a < b ? a : b;
    return m < c ? m : c;
}

// The kind travels as a number in the implementation pointer and is never dereferenced. User data
// stays null because the dispatcher takes the record from NATIVE_POINTER.
void attach(WaylandPointer& w, wl::Proxy* proxy, WaylandObject kind) {
    w.add_dispatcher(proxy, &dispatch_wayland_event, reinterpret_cast<const void*>(kind), nullptr);
}

// A new object made by `opcode` of `parent`, whose request has only its new
// id (and, for get_relative_pointer, the pointer after it).
wl::Proxy* create(WaylandPointer& w, wl::Proxy* parent, std::uint32_t opcode, const wl::Interface* interface,
                  std::uint32_t version, wl::Proxy* argument = nullptr) {
    wl::Argument args[2] = {};
    args[0].o = nullptr;
    args[1].o = argument;
    return w.marshal(parent, opcode, interface, version, 0, args);
}

// The manager and the pointer can appear in either order, so both paths call this; it does nothing
// until both exist or once the object is made. After a failed creation the field stays null, so a
// later capabilities event tries again.
void create_relative_pointer(WaylandPointer& w) {
    if (w.pointer == nullptr || w.manager == nullptr || w.relative_pointer != nullptr) return;
    wl::Proxy* made =
        create(w, w.manager, MANAGER_GET_RELATIVE_POINTER, w.relative_pointer_interface, 1, w.pointer);
    if (made == nullptr) return;
    w.relative_pointer = made;
    attach(w, made, WaylandObject::relative_pointer);
}

// A destructor request, or a local destroy where the object's version has no
// such request: the compositor ends the whole connection on a request the
// object's version lacks.
void release(WaylandPointer& w, wl::Proxy* proxy, std::uint32_t opcode, std::uint32_t since) {
    if (proxy == nullptr) return;
    if (w.get_version(proxy) >= since) {
        wl::Argument none{};
        // The flag destroys the proxy along with the request, so after either branch the caller
        // must drop its pointer.
        w.marshal(proxy, opcode, nullptr, w.get_version(proxy), wl::MARSHAL_FLAG_DESTROY, &none);
    } else {
        w.proxy_destroy(proxy);
    }
}

void on_global(WaylandPointer& w, wl::Proxy* registry, wl::Argument* args) {
    std::uint32_t name = args[0].u;
    std::string_view interface = args[1].s != nullptr ? std::string_view(args[1].s) : std::string_view();
    std::uint32_t advertised = args[2].u;
    const wl::Interface* bound_interface = nullptr;
    std::uint32_t version = 0;
    bool seat = false;
    if (w.seat == nullptr && interface == "wl_seat") {
        bound_interface = w.seat_interface;
        // A bind above the advertised version is a protocol error, and the library knows events
        // only up to its own interface version: 9 advertised, 8 wanted and 7 in the library gives
        // 7.
        version = min3(advertised, SEAT_VERSION_WANTED, static_cast<std::uint32_t>(w.seat_interface->version));
        seat = true;
    } else if (w.manager == nullptr && interface == "zwp_relative_pointer_manager_v1") {
        bound_interface = w.manager_interface;
        version = min3(advertised, 1, static_cast<std::uint32_t>(w.manager_interface->version));
    } else {
        return;
    }
    // The new id of a bind has no fixed type, so the interface name and version go over the wire
    // before it.
    wl::Argument bind[4] = {};
    bind[0].u = name;
    bind[1].s = bound_interface->name;
    bind[2].u = version;
    bind[3].o = nullptr;
    wl::Proxy* made = w.marshal(registry, REGISTRY_BIND, bound_interface, version, 0, bind);
    if (made == nullptr) return;
    if (seat) {
        w.seat = made;
        attach(w, made, WaylandObject::seat);
    } else {
        w.manager = made;  // it has no events: no dispatcher
        create_relative_pointer(w);
    }
}

void on_capabilities(WaylandPointer& w, std::uint32_t capabilities) {
    std::uint32_t v = w.get_version(w.seat);
    // The relative pointer goes before the pointer it was made from. Held buttons are cleared
    // since no release event can follow, and null fields let a returning capability create the
    // objects again.
    if ((capabilities & CAPABILITY_POINTER) == 0) {
        release(w, w.relative_pointer, RELATIVE_POINTER_DESTROY, 1);
        w.relative_pointer = nullptr;
        release(w, w.pointer, POINTER_RELEASE, RELEASE_SINCE);
        w.pointer = nullptr;
        w.pointer_focus = 0;
        NATIVE_POINTER.held_buttons.store(0, std::memory_order_release);
    } else if (w.pointer == nullptr) {
        wl::Proxy* made = create(w, w.seat, SEAT_GET_POINTER, w.pointer_interface, v);
        if (made != nullptr) {
            w.pointer = made;
            attach(w, made, WaylandObject::pointer);
            create_relative_pointer(w);
        }
    } else {
        create_relative_pointer(w);
    }
    if ((capabilities & CAPABILITY_KEYBOARD) == 0) {
        release(w, w.keyboard, KEYBOARD_RELEASE, RELEASE_SINCE);
        w.keyboard = nullptr;
        w.keyboard_present = 0;
        // Without a keyboard the pointer's enter and leave decide the focus; a pointer lost above
        // has already set this to 0.
        set_native_pointer_focus(w.pointer_focus != 0);
    } else if (w.keyboard == nullptr) {
        wl::Proxy* made = create(w, w.seat, SEAT_GET_KEYBOARD, w.keyboard_interface, v);
        if (made != nullptr) {
            w.keyboard = made;
            w.keyboard_present = 1;
            attach(w, made, WaylandObject::keyboard);
        }
    }
}

// The end of a pointer frame: its wheel values become steps of 1/120 notch.
void finish_wheel_frame(WaylandPointer& w) {
    std::int64_t v120 = w.wheel_v120;
    std::int64_t axis = w.axis_sum;
    bool discrete = w.wheel_discrete_seen != 0;
    w.wheel_v120 = 0;
    w.axis_sum = 0;
    w.wheel_discrete_seen = 0;
    std::int64_t steps;
    // A wheel frame can carry a continuous axis value beside its discrete one; using both would
    // count the turn twice.
    if (discrete) {
        steps = v120;
        w.axis_remainder = 0;
    } else {
        // 15 units of continuous scroll make a notch; division truncates
        // toward zero, so the carried fraction keeps its sign.
        std::int64_t m = axis * 120 / 15 + w.axis_remainder;
        // With 24.8 input, an axis sum of 1 gives m = 8: no step yet, 8 carried, and the 32nd such
        // frame reaches 256 and gives one step.
        steps = m / 256;
        w.axis_remainder = m - steps * 256;
    }
    // Wayland counts towards the user as positive, the native wheel count the other way: one notch
    // down is 120 here and -120 there.
    if (steps != 0) note_native_wheel(static_cast<std::int32_t>(-steps));
}

void on_pointer(WaylandPointer& w, wl::Proxy* pointer, std::uint32_t opcode, wl::Argument* args) {
    switch (opcode) {
    case POINTER_ENTER:
    case POINTER_LEAVE: {
        bool enter = opcode == POINTER_ENTER;
        w.pointer_focus = enter ? 1 : 0;
        // Releases after the leave no longer arrive here, so a button would otherwise stay held.
        if (!enter) NATIVE_POINTER.held_buttons.store(0, std::memory_order_release);
        if (w.keyboard_present == 0) set_native_pointer_focus(enter);
        return;
    }
    case POINTER_BUTTON:
        for (const ButtonBit& b : BUTTON_BITS)
            if (b.code == args[2].u) {
                note_native_button(b.bit, args[3].u == BUTTON_PRESSED);
                return;
            }
        return;
    case POINTER_AXIS:
        if (args[1].u != AXIS_VERTICAL) return;
        w.axis_sum += args[2].f;
        // Without frame events (before version 5) each axis event is a frame.
        if (w.get_version(pointer) < FRAME_SINCE) finish_wheel_frame(w);
        return;
    case POINTER_AXIS_DISCRETE:
        // This event has no time argument, so its axis is argument 0, not 1 as in the axis event.
        if (args[0].u != AXIS_VERTICAL) return;
        w.wheel_discrete_seen = 1;
        w.wheel_v120 += args[1].i * 120;
        return;
    case POINTER_AXIS_VALUE120:
        if (args[0].u != AXIS_VERTICAL) return;
        w.wheel_discrete_seen = 1;
        // Already in 1/120 notch: a fine wheel may send 30 for a quarter notch.
        w.wheel_v120 += args[1].i;
        return;
    case POINTER_FRAME:
        finish_wheel_frame(w);
        return;
    default:
        return;  // motion, axis_source, axis_stop
    }
}

void on_keyboard(std::uint32_t opcode, wl::Argument* args) {
    switch (opcode) {
    case KEYBOARD_KEYMAP:
        // The descriptor belongs to the receiver; each keymap event would leak one if it stayed
        // open.
        if (args[1].h >= 0) sys::close(args[1].h);
        return;
    case KEYBOARD_ENTER:
        set_native_pointer_focus(true);
        return;
    case KEYBOARD_LEAVE:
        set_native_pointer_focus(false);
        return;
    default:
        return;
    }
}

}  // namespace

WaylandPointer* new_wayland_pointer_state() {
    return static_cast<WaylandPointer*>(heap_alloc(sizeof(WaylandPointer)));
}

int MX_SYSV dispatch_wayland_event(const void* implementation, void* proxy, std::uint32_t opcode,
                                   const wl::Message*, wl::Argument* args) {
    WaylandPointer* w = NATIVE_POINTER.wayland.load(std::memory_order_acquire);
    if (w == nullptr) return 0;
    switch (static_cast<WaylandObject>(reinterpret_cast<std::uintptr_t>(implementation))) {
    case WaylandObject::registry:
        if (opcode == REGISTRY_GLOBAL) on_global(*w, proxy, args);
        return 0;
    case WaylandObject::seat:
        if (opcode == SEAT_CAPABILITIES) on_capabilities(*w, args[0].u);
        return 0;
    case WaylandObject::pointer:
        on_pointer(*w, proxy, opcode, args);
        return 0;
    case WaylandObject::keyboard:
        on_keyboard(opcode, args);
        return 0;
    case WaylandObject::relative_pointer:
        // Arguments 4 and 5 are the unaccelerated deltas, after the two time halves and the
        // accelerated pair; as 24.8 values they are already in 1/256 of a count.
        if (opcode == RELATIVE_MOTION) note_native_motion(args[4].f, args[5].f);
        return 0;
    }
    return 0;
}

}  // namespace mx::native
