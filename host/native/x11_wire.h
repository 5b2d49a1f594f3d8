#pragma once
// Xlib's and XInput 2's records as the runtime sees them: its own copy of the
// few layouts it touches, as the host's libraries lay them out on x86-64. The
// host is LP64, so its longs are written as 64-bit words (a Windows compiler
// makes long 32 bits). Host tests check each layout against the system's
// headers, which the runtime never includes.

#include <cstdint>

#include "host/native/bridge.h"

namespace mx::native::x11 {

using Display = void;
using Window = std::uint64_t;
using Atom = std::uint64_t;

// XGenericEventCookie, the form an XI2 event takes inside an XEvent.
struct EventCookie {
    int type;
    std::uint64_t serial;
    int send_event;
    Display* display;
    int extension;
    int evtype;
    unsigned int cookie;
    void* data;
};

// XEvent: a union of 24 eight-byte words; only its cookie form is read.
union Event {
    int type;
    EventCookie cookie;
    std::int64_t pad[24];
};
static_assert(sizeof(Event) == 192);

struct ValuatorState {
    int mask_len;
    unsigned char* mask;
    double* values;
};

// XIRawEvent.
struct RawEvent {
    int type;
    std::uint64_t serial;
    int send_event;
    Display* display;
    int extension;
    int evtype;
    std::uint64_t time;
    int deviceid;
    int sourceid;
    int detail;
    int flags;
    ValuatorState valuators;
    double* raw_values;
};

// XIEventMask.
struct EventMask {
    int deviceid;
    int mask_len;
    unsigned char* mask;
};

constexpr int SUCCESS = 0;
constexpr int GENERIC_EVENT = 35;
constexpr int XI_ALL_MASTER_DEVICES = 1;
constexpr int XI_RAW_BUTTON_PRESS = 15;
constexpr int XI_RAW_BUTTON_RELEASE = 16;
constexpr int XI_RAW_MOTION = 17;
constexpr Atom XA_CARDINAL = 6;
constexpr Window POINTER_ROOT = 1;

using ErrorHandlerFn = int(MX_SYSV*)(Display* display, void* error);

using OpenDisplayFn = Display*(MX_SYSV*)(const char* name);
using DefaultRootWindowFn = Window(MX_SYSV*)(Display* display);
using QueryExtensionFn = int(MX_SYSV*)(Display* display, const char* name, int* major_opcode, int* first_event,
                                       int* first_error);
using SetErrorHandlerFn = ErrorHandlerFn(MX_SYSV*)(ErrorHandlerFn handler);
using InternAtomFn = Atom(MX_SYSV*)(Display* display, const char* name, int only_if_exists);
using PendingFn = int(MX_SYSV*)(Display* display);
using NextEventFn = int(MX_SYSV*)(Display* display, Event* event);
using GetEventDataFn = int(MX_SYSV*)(Display* display, EventCookie* cookie);
using FreeEventDataFn = void(MX_SYSV*)(Display* display, EventCookie* cookie);
using GetInputFocusFn = int(MX_SYSV*)(Display* display, Window* focus, int* revert_to);
using GetWindowPropertyFn = int(MX_SYSV*)(Display* display, Window window, Atom property, std::int64_t offset,
                                          std::int64_t length, int remove, Atom type, Atom* actual_type,
                                          int* actual_format, std::uint64_t* items, std::uint64_t* bytes_after,
                                          unsigned char** data);
using FreeFn = int(MX_SYSV*)(void* data);
using FlushFn = int(MX_SYSV*)(Display* display);
using QueryVersionFn = int(MX_SYSV*)(Display* display, int* major, int* minor);
using SelectEventsFn = int(MX_SYSV*)(Display* display, Window window, EventMask* masks, int count);

}  // namespace mx::native::x11
