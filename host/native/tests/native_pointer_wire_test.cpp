// The runtime's own copies of the Wayland and X layouts against the system's
// headers: a field that moved would make the readers misread every event.

#include <cstddef>
#include <type_traits>

// gtest first: Xlib's macros (None, Bool, ...) would break its headers.
#include <gtest/gtest.h>

#include <wayland-client-core.h>
#include <wayland-util.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include "host/native/wayland_wire.h"
#include "host/native/x11_wire.h"

namespace mx::native {
namespace {

// Compares where a field sits and how wide it is, not its type, so a pointer of another type
// passes. The field's name is the message of both asserts, which tells which field moved when the
// build stops. The last assert has no semicolon because the use supplies it.
#define MX_SAME_FIELD(ours, theirs, field)                                   \
    static_assert(offsetof(ours, field) == offsetof(theirs, field), #field); \
    static_assert(sizeof(ours::field) == sizeof(theirs::field), #field)

MX_SAME_FIELD(wl::Message, ::wl_message, name);
MX_SAME_FIELD(wl::Message, ::wl_message, signature);
MX_SAME_FIELD(wl::Message, ::wl_message, types);
// Messages lie in arrays behind an interface's methods and events, so the total size is also the
// step from one message to the next.
static_assert(sizeof(wl::Message) == sizeof(::wl_message));
MX_SAME_FIELD(wl::Interface, ::wl_interface, name);
MX_SAME_FIELD(wl::Interface, ::wl_interface, version);
MX_SAME_FIELD(wl::Interface, ::wl_interface, method_count);
MX_SAME_FIELD(wl::Interface, ::wl_interface, methods);
MX_SAME_FIELD(wl::Interface, ::wl_interface, event_count);
MX_SAME_FIELD(wl::Interface, ::wl_interface, events);
static_assert(sizeof(wl::Interface) == sizeof(::wl_interface));
// Arguments reach a dispatcher as an array, so a wrong size would misplace each one after the
// first.
static_assert(sizeof(wl::Argument) == sizeof(::wl_argument));
static_assert(WL_MARSHAL_FLAG_DESTROY == wl::MARSHAL_FLAG_DESTROY);
// The dispatcher type, argument by argument.
static_assert(std::is_same_v<::wl_dispatcher_func_t,
                             int (*)(const void*, void*, uint32_t, const ::wl_message*, ::wl_argument*)>);

MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, type);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, serial);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, send_event);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, display);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, extension);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, evtype);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, cookie);
MX_SAME_FIELD(x11::EventCookie, ::XGenericEventCookie, data);
static_assert(sizeof(x11::EventCookie) == sizeof(::XGenericEventCookie));
// XEvent is a union padded beyond its largest member, and Xlib copies out the whole of it: a
// smaller buffer would be overrun.
static_assert(sizeof(x11::Event) == sizeof(::XEvent));

MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, type);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, extension);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, evtype);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, time);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, deviceid);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, detail);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, valuators);
MX_SAME_FIELD(x11::RawEvent, ::XIRawEvent, raw_values);
// The valuator state is embedded by value in the raw event, so its own layout also decides where
// raw_values starts.
MX_SAME_FIELD(x11::ValuatorState, ::XIValuatorState, mask_len);
MX_SAME_FIELD(x11::ValuatorState, ::XIValuatorState, mask);
MX_SAME_FIELD(x11::ValuatorState, ::XIValuatorState, values);
static_assert(sizeof(x11::RawEvent) == sizeof(::XIRawEvent));

MX_SAME_FIELD(x11::EventMask, ::XIEventMask, deviceid);
MX_SAME_FIELD(x11::EventMask, ::XIEventMask, mask_len);
MX_SAME_FIELD(x11::EventMask, ::XIEventMask, mask);

// The right-hand names are macros from the X headers and can't be qualified.
static_assert(x11::GENERIC_EVENT == GenericEvent);
static_assert(x11::XI_ALL_MASTER_DEVICES == XIAllMasterDevices);
static_assert(x11::XI_RAW_BUTTON_PRESS == XI_RawButtonPress);
static_assert(x11::XI_RAW_BUTTON_RELEASE == XI_RawButtonRelease);
static_assert(x11::XI_RAW_MOTION == XI_RawMotion);
// Compared with the bare number because Xatom.h makes XA_CARDINAL a macro, which would also expand
// inside x11::XA_CARDINAL and break this line.
static_assert(x11::XA_CARDINAL == 6);  // Xatom.h's XA_CARDINAL
static_assert(x11::POINTER_ROOT == PointerRoot);
static_assert(x11::SUCCESS == Success);
static_assert(sizeof(x11::Window) == sizeof(::Window) && sizeof(x11::Atom) == sizeof(::Atom));

#undef MX_SAME_FIELD

// Nothing here can fail at run time: a mismatch above stops the build. The test only gives those
// checks a name in the results.
TEST(PointerWire, the_layouts_match_the_system_headers) {
    SUCCEED() << "checked at compile time";
}

}  // namespace
}  // namespace mx::native
