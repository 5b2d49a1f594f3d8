/*
 * Finds a source of raw mouse input under the native host and feeds it into the shared pointer
 * record. Starting first looks through the process's memory for the host's own Wayland display and
 * joins that connection; failing that, it opens a separate X11 connection with XInput 2. Pumping
 * then handles the pending events of whichever was found and hands over the press latches. Start,
 * pump and reset hold one lock while they use the listener; the X error handler takes no lock and
 * reads two atomics instead.
 */
#include "host/native/pointer.h"

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>

#include "base/panic.h"
#include "base/spin_lock.h"
#include "base/vec.h"
#include "host/process/heap.h"
#include "host/native/files.h"
#include "host/native/libc.h"
#include "host/native/maps.h"
#include "host/native/memory.h"
#include "host/native/syscalls.h"
#include "host/native/wayland_pointer.h"
#include "host/native/wayland_protocol.h"
#include "host/native/x11_wire.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"

namespace mx::native {
namespace {

constexpr std::uint64_t RETRY_MS = 10000;
constexpr std::uint64_t NEVER = std::numeric_limits<std::uint64_t>::max();

// dlopen's flags: resolve everything now; only a library already loaded.
constexpr int DL_NOW = 2;
constexpr int DL_NOLOAD = 4;

constexpr std::string_view NOT_ON_WAYLAND = "the host isn't on Wayland";

enum class ListenerKind : std::uint8_t { none, x11, wayland };

struct X11Listener {
    x11::OpenDisplayFn open = nullptr;
    x11::DefaultRootWindowFn root = nullptr;
    x11::QueryExtensionFn query_extension = nullptr;
    x11::SetErrorHandlerFn on_error = nullptr;
    x11::InternAtomFn atom = nullptr;
    x11::PendingFn pending = nullptr;
    x11::NextEventFn next = nullptr;
    x11::GetEventDataFn event_data = nullptr;
    x11::FreeEventDataFn free_event_data = nullptr;
    x11::GetInputFocusFn input_focus = nullptr;
    x11::GetWindowPropertyFn property = nullptr;
    x11::FreeFn free = nullptr;
    x11::FlushFn flush = nullptr;
    x11::QueryVersionFn version = nullptr;
    x11::SelectEventsFn select = nullptr;
    x11::Display* display = nullptr;  // kept across tries: one connection per process
    x11::Atom net_wm_pid = 0;
    int opcode = 0;
    x11::Window last_focus = 0;
    std::uint8_t last_ours = 0;
    std::uint32_t pid = 0;
};

struct PointerListener {
    SpinLock lock;
    ListenerKind kind = ListenerKind::none;
    std::uint64_t next_try = 0;
    X11Listener x11;
    // A queue made on the host's display by a try that failed later: the
    // library's wl_event_queue_destroy is not bound, so the next try on the
    // same display takes it instead of making one more.
    wl::Display* spare_queue_display = nullptr;
    wl::EventQueue* spare_queue = nullptr;
};

constinit PointerListener LISTENER;

// The error handler's view: which display is the listener's, and whose
// handler it replaced (the host's own, for every other display).
constinit std::atomic<x11::Display*> g_own_display{nullptr};
constinit std::atomic<x11::ErrorHandlerFn> g_previous_handler{nullptr};

// What one attempt gave: success, or the reason (a missing function names
// itself after the fixed words).
struct Attempt {
    bool ok = false;
    std::string_view text;
    std::string_view missing;
};

Attempt fail(std::string_view text) { return {false, text, {}}; }
Attempt missing(std::string_view label) { return {false, "a function is missing: ", label}; }

// A symbol bound into a field of a record, in the order the table lists.
struct Binding {
    const char* symbol;
    std::string_view label;
    std::size_t offset;
    std::uint8_t library;  // X11 only: 0 libX11, 1 libXi
};

// Copies each address as raw bytes to the field's offset, so function pointers and data pointers
// are filled alike; every bound field must therefore be exactly one pointer wide. It stops at the
// first symbol not found, with the earlier fields already filled.
template <class Record>
Attempt bind_all(Record& record, const Binding* table, std::size_t count, void* const* libraries) {
    for (std::size_t i = 0; i < count; ++i) {
        void* address = host_dlsym(libraries[table[i].library], table[i].symbol);
        if (address == nullptr) return missing(table[i].label);
        std::memcpy(reinterpret_cast<char*>(&record) + table[i].offset, &address, sizeof address);
    }
    return {true, {}, {}};
}

#define MX_WL(symbol, label, field) {symbol, label, offsetof(WaylandPointer, field), 0}
// The last four symbols are data, not functions: the lookup gives the address of the library's own
// interface description, which is what those fields hold.
constexpr Binding WAYLAND_BINDINGS[] = {
    MX_WL("wl_proxy_create_wrapper", "create_wrapper", create_wrapper),
    MX_WL("wl_proxy_wrapper_destroy", "destroy_wrapper", wrapper_destroy),
    MX_WL("wl_display_create_queue", "create_queue", create_queue),
    MX_WL("wl_proxy_set_queue", "set_queue", set_queue),
    MX_WL("wl_proxy_marshal_array_flags", "marshal", marshal),
    MX_WL("wl_proxy_add_dispatcher", "add_dispatcher", add_dispatcher),
    MX_WL("wl_proxy_get_version", "version", get_version),
    MX_WL("wl_display_dispatch_queue_pending", "dispatch_pending", dispatch_queue_pending),
    MX_WL("wl_display_flush", "flush", flush),
    MX_WL("wl_proxy_destroy", "destroy", proxy_destroy),
    MX_WL("wl_registry_interface", "registry", registry_interface),
    MX_WL("wl_seat_interface", "seat", seat_interface),
    MX_WL("wl_pointer_interface", "pointer", pointer_interface),
    MX_WL("wl_keyboard_interface", "keyboard", keyboard_interface),
};
#undef MX_WL

#define MX_X(symbol, label, field, library) {symbol, label, offsetof(X11Listener, field), library}
constexpr Binding X11_BINDINGS[] = {
    MX_X("XOpenDisplay", "open", open, 0),
    MX_X("XDefaultRootWindow", "root", root, 0),
    MX_X("XQueryExtension", "query_extension", query_extension, 0),
    MX_X("XSetErrorHandler", "on_error", on_error, 0),
    MX_X("XInternAtom", "atom", atom, 0),
    MX_X("XPending", "pending", pending, 0),
    MX_X("XNextEvent", "next", next, 0),
    MX_X("XGetEventData", "event_data", event_data, 0),
    MX_X("XFreeEventData", "free_event_data", free_event_data, 0),
    MX_X("XGetInputFocus", "input_focus", input_focus, 0),
    MX_X("XGetWindowProperty", "property", property, 0),
    MX_X("XFree", "free", free, 0),
    MX_X("XFlush", "flush", flush, 0),
    MX_X("XIQueryVersion", "version", version, 1),
    MX_X("XISelectEvents", "select", select, 1),
};
#undef MX_X

// Publishes `record` (null: none) as the dispatcher's and frees the one it
// replaces: the pointer never names freed memory.
void publish_wayland_record(WaylandPointer* record) {
    // Callers hold the listener's lock, so no pump can be using the old record when it is freed.
    WaylandPointer* old = NATIVE_POINTER.wayland.exchange(record, std::memory_order_acq_rel);
    heap_free(old);
}

Attempt try_wayland(PointerListener& listener) {
    // DL_NOLOAD matters here: if the library is not loaded yet, the host has no Wayland connection
    // to share, and loading it would not give one.
    void* library = host_dlopen("libwayland-client.so.0", DL_NOW | DL_NOLOAD);
    if (library == nullptr) return fail(NOT_ON_WAYLAND);
    void* display_interface = host_dlsym(library, "wl_display_interface");
    if (display_interface == nullptr) return fail("libwayland-client has no wl_display_interface");
    // The display is recognised by this interface's address, so it must come from the same loaded
    // library that the host uses.
    std::uintptr_t display = find_wayland_display(reinterpret_cast<std::uintptr_t>(display_interface));
    if (display == 0) return fail(NOT_ON_WAYLAND);

    WaylandPointer w{};
    void* libraries[1] = {library};
    Attempt bound = bind_all(w, WAYLAND_BINDINGS, std::size(WAYLAND_BINDINGS), libraries);
    if (!bound.ok) return bound;
    // Needs pointer_interface, so it can only follow the binding of the symbols.
    RelativePointerProtocol protocol = build_relative_pointer_protocol(w.pointer_interface);
    if (protocol.manager == nullptr) panic("out of memory for the relative-pointer descriptors");
    w.manager_interface = protocol.manager;
    w.relative_pointer_interface = protocol.relative_pointer;
    w.display = reinterpret_cast<wl::Display*>(display);

    if (listener.spare_queue != nullptr && listener.spare_queue_display == w.display) {
        w.queue = listener.spare_queue;
    } else {
        w.queue = w.create_queue(w.display);
    }
    // Noted as the spare before any later step can fail, and cleared once a published record uses
    // the queue. A retry on the same display thus takes the same queue, and a live record never
    // shares its queue with a later try. If no queue could be made, the null stored here makes the
    // next try ask again.
    listener.spare_queue = w.queue;
    listener.spare_queue_display = w.display;
    wl::Proxy* wrapper = w.create_wrapper(w.display);
    if (w.queue == nullptr || wrapper == nullptr) {
        // Either of the two may be the one that is null. A wrapper is given back, while a queue
        // stays behind as the spare.
        if (wrapper != nullptr) w.wrapper_destroy(wrapper);
        return fail("no event queue on the host's Wayland connection");
    }
    // The wrapper puts get_registry, and so the registry and every object
    // made from it, on the runtime's queue without touching the host's
    // display proxy.
    w.set_queue(wrapper, w.queue);
    wl::Argument get_registry[1] = {};
    get_registry[0].o = nullptr;
    // Request 1 of wl_display is get_registry. Its one argument is the id of the new object,
    // passed as null because the library fills it in while sending.
    wl::Proxy* registry = w.marshal(wrapper, 1, w.registry_interface, w.get_version(wrapper), 0, get_registry);
    // The registry took over the wrapper's queue when it was created, so it stays on that queue
    // after the wrapper is gone.
    w.wrapper_destroy(wrapper);
    if (registry == nullptr) return fail("no registry on the host's Wayland connection");

    // Published only now that queue and registry exist, so no failure above
    // has a record to free.
    WaylandPointer* record = new_wayland_pointer_state();
    if (record == nullptr) panic("out of memory for the Wayland listener");
    *record = w;
    publish_wayland_record(record);
    listener.spare_queue = nullptr;
    // The dispatcher finds its record through the published pointer, so publishing comes first.
    // The queue is dispatched only by the pump, which waits for the lock held here, so no registry
    // event can arrive before the dispatcher is set.
    w.add_dispatcher(registry, &dispatch_wayland_event,
                     reinterpret_cast<const void*>(WaylandObject::registry), nullptr);
    w.flush(w.display);
    return {true, "Wayland, on the host's connection", {}};
}

Attempt try_x11(X11Listener& x) {
    // Unlike the Wayland library, these are loaded when absent: the X connection is the listener's
    // own and needs nothing that the host has opened.
    void* libraries[2] = {host_dlopen("libX11.so.6", DL_NOW), nullptr};
    if (libraries[0] == nullptr) return fail("no Wayland connection, and no libX11");
    libraries[1] = host_dlopen("libXi.so.6", DL_NOW);
    if (libraries[1] == nullptr) return fail("no Wayland connection, and no libXi");
    Attempt bound = bind_all(x, X11_BINDINGS, std::size(X11_BINDINGS), libraries);
    if (!bound.ok) return bound;

    // A server without XInput 2 is asked again on the same connection at the
    // next try: a new one every 10 s would use up the server's clients.
    if (x.display == nullptr) {
        x.display = x.open(nullptr);
        if (x.display == nullptr) return fail("no Wayland connection, and no X display");
        // Set before the handler is installed, so an error on the new connection is recognised
        // from the first one on.
        g_own_display.store(x.display, std::memory_order_release);
        x11::ErrorHandlerFn previous = x.on_error(&ignore_x_error);
        // Storing our own handler as the previous one would make it call itself without end for an
        // error on another display.
        if (previous != &ignore_x_error) g_previous_handler.store(previous, std::memory_order_release);
    }

    int event_base = 0;
    int error_base = 0;
    if (x.query_extension(x.display, "XInputExtension", &x.opcode, &event_base, &error_base) == 0)
        return fail("the X server has no XInput 2");
    // A client announcing 2.0 gets raw events only while no other client
    // grabs the device, so the mouse would stop exactly while the host grabs
    // the pointer; from 2.1 on they come always. Any 2.x answer will do.
    int major = 2;
    int minor = 2;
    if (x.version(x.display, &major, &minor) != x11::SUCCESS || major != 2)
        return fail("the X server has no XInput 2");

    // One bit per event number, in three bytes for events 0 to 23. Raw button press is 15, release
    // 16 and motion 17, so the mask becomes 0x00, 0x80, 0x03.
    unsigned char mask[3] = {};
    for (int event : {x11::XI_RAW_BUTTON_PRESS, x11::XI_RAW_BUTTON_RELEASE, x11::XI_RAW_MOTION})
        mask[event >> 3] |= static_cast<unsigned char>(1u << (event & 7));
    x11::EventMask masks{x11::XI_ALL_MASTER_DEVICES, 3, mask};
    // Raw events are delivered to root windows only, so the selection is made on the root and not
    // on a window of the game.
    x.select(x.display, x.root(x.display), &masks, 1);
    // The final 0 creates the atom if no client has done so yet, so the property is always asked
    // for by a valid atom.
    x.net_wm_pid = x.atom(x.display, "_NET_WM_PID", 0);
    x.flush(x.display);
    x.pid = static_cast<std::uint32_t>(sys::getpid());
    x.last_focus = 0;
    x.last_ours = 0;
    return {true, "X11 raw events", {}};
}

// Joins the two parts, for example "a function is missing: " and "flush", and cuts the result at
// the buffer's size.
void put_text(PointerStart& start, std::string_view a, std::string_view b = {}) {
    std::size_t n = 0;
    for (std::string_view part : {a, b})
        for (char c : part)
            if (n < sizeof start.text_buffer) start.text_buffer[n++] = c;
    start.text_length = n;
}

// The window belongs to this process: its _NET_WM_PID is our pid.
bool window_is_ours(X11Listener& x, x11::Window window) {
    // The focus can be None (0) or PointerRoot (1) instead of a window, and asking either for a
    // property would be an X error.
    if (window <= x11::POINTER_ROOT) return false;
    x11::Atom type = 0;
    int format = 0;
    std::uint64_t items = 0;
    std::uint64_t after = 0;
    unsigned char* data = nullptr;
    int status = x.property(x.display, window, x.net_wm_pid, 0, 1, 0, x11::XA_CARDINAL, &type, &format, &items,
                            &after, &data);
    bool ours = false;
    if (status == x11::SUCCESS && items == 1 && data != nullptr) {
        std::uint32_t pid;
        // Xlib returns 32-bit property items as longs, which take 8 bytes on 64-bit Linux. The
        // processor is little-endian, so the first four bytes hold the pid.
        std::memcpy(&pid, data, sizeof pid);
        ours = pid == x.pid;
    }
    // A buffer can come back even when the property has no items, so it is freed whatever the
    // checks above gave.
    if (data != nullptr) x.free(data);
    return ours;
}

// A raw valuator × 256 as 24.8 counts: saturated, not-a-number 0.
std::int64_t raw_to_fixed(double value) {
    // For example 1.5 becomes 384. Casting a double outside the 64-bit range, or one that is not a
    // number, is undefined, so those cases are settled before the cast, which cuts toward zero.
    double v = value * 256.0;
    if (std::isnan(v)) return 0;
    if (v >= 9.2233720368547748e18) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

void on_raw_motion(const x11::RawEvent& raw) {
    std::int64_t d[2] = {0, 0};
    if (raw.valuators.mask_len > 0 && raw.valuators.mask != nullptr && raw.raw_values != nullptr) {
        unsigned char bits = raw.valuators.mask[0];
        std::size_t next = 0;
        for (int axis = 0; axis < 2; ++axis)
            if ((bits >> axis & 1) != 0) d[axis] = raw_to_fixed(raw.raw_values[next++]);
    }
    // A report that moves neither axis is passed on too, because it still counts as an event.
    note_native_motion(d[0], d[1]);
}

void on_raw_button(const x11::RawEvent& raw, bool pressed) {
    // X numbers the middle button 2 and the right button 3, while the held bits run left, right,
    // middle; hence 2 goes to bit 2 and 3 to bit 1. Buttons 8 and 9 are the side buttons.
    switch (raw.detail) {
    case 1: note_native_button(0, pressed); return;
    case 2: note_native_button(2, pressed); return;
    case 3: note_native_button(1, pressed); return;
    case 8: note_native_button(3, pressed); return;
    case 9: note_native_button(4, pressed); return;
    // X reports a wheel notch as a press and a release of button 4 or 5. Only the press is
    // counted, or each notch would give two steps.
    case 4:
        if (pressed) note_native_wheel(120);
        return;
    case 5:
        if (pressed) note_native_wheel(-120);
        return;
    default:
        return;  // 6, 7: the horizontal wheel
    }
}

void pump_x11(X11Listener& x) {
    x11::Window window = 0;
    int revert = 0;
    x.input_focus(x.display, &window, &revert);
    // A yes is kept while the same window has the focus, which saves a round trip to the server at
    // each pump. A no is asked again every time, since a window may get its pid property after it
    // takes the focus.
    bool ours = window == x.last_focus && x.last_ours != 0 ? true : window_is_ours(x, window);
    x.last_focus = window;
    x.last_ours = ours ? 1 : 0;
    // Set before the events are read, so the whole batch is judged by the focus at this moment and
    // not by the focus when each event happened.
    set_native_pointer_focus(ours);

    while (x.pending(x.display) > 0) {
        x11::Event event;
        x.next(x.display, &event);
        x11::EventCookie& cookie = event.cookie;
        if (cookie.type != x11::GENERIC_EVENT || cookie.extension != x.opcode) continue;
        // On failure there is no data to give back, so skipping the free below is right.
        if (x.event_data(x.display, &cookie) == 0) continue;
        const auto& raw = *static_cast<const x11::RawEvent*>(cookie.data);
        switch (cookie.evtype) {
        case x11::XI_RAW_MOTION: on_raw_motion(raw); break;
        case x11::XI_RAW_BUTTON_PRESS: on_raw_button(raw, true); break;
        case x11::XI_RAW_BUTTON_RELEASE: on_raw_button(raw, false); break;
        default: break;
        }
        // Each successful XGetEventData needs this call, including for event types the switch
        // ignores.
        x.free_event_data(x.display, &cookie);
    }
}

// False when the connection failed: the listener is gone.
bool pump_wayland() {
    WaylandPointer* w = NATIVE_POINTER.wayland.load(std::memory_order_acquire);
    if (w == nullptr) return false;
    // This runs only events already on our queue and never reads the socket, so it cannot block.
    // Events get there when the shared connection is read elsewhere in the process.
    int n = w->dispatch_queue_pending(w->display, w->queue);
    // Handlers may have made requests while dispatching; without a flush they would wait in the
    // connection's buffer.
    if (n > 0) w->flush(w->display);
    if (n >= 0) return true;
    // Clearing the focus also drops the held buttons, so none stays down after the listener is
    // gone.
    set_native_pointer_focus(false);
    publish_wayland_record(nullptr);
    return false;
}

// The readable mappings of the process, and the host executable's data
// ranges to search.
struct DisplaySearch {
    std::string_view exe;
    Vec<Mapping> readable;
    Mapping ranges[16];
    std::size_t range_count = 0;
    std::uint64_t exe_end = 0;  // end of the last mapping of the executable seen
};

bool collect(const MapsLine& line, void* context) {
    auto& s = *static_cast<DisplaySearch*>(context);
    if ((line.perms & PERM_R) != 0) s.readable.push_back({line.start, line.end, line.perms});
    bool writable = (line.perms & PERM_W) != 0;
    bool of_exe = line.path == s.exe;
    // An unnamed mapping that starts exactly where the executable's last one ended is taken as its
    // zero-filled data, where a global display pointer can lie. If the file's mapping ends at
    // 0x5000, an unnamed writable one from 0x5000 is searched, but one from 0x6000 is not.
    bool zero_fill = line.path.empty() && s.exe_end != 0 && line.start == s.exe_end;
    // Ranges beyond the sixteenth are left out of the search, while the readable list has no such
    // limit.
    if (writable && (of_exe || zero_fill) && s.range_count < std::size(s.ranges))
        s.ranges[s.range_count++] = {line.start, line.end, line.perms};
    if (of_exe) s.exe_end = line.end;
    return false;
}

// Whether [address, address + size) lies inside one readable mapping.
bool inside_readable(const Vec<Mapping>& maps, std::uint64_t address, std::uint64_t size) {
    std::size_t lo = 0;
    std::size_t hi = maps.size();
    // Finds the first mapping that ends after the address, which needs the list in ascending
    // order, as /proc/self/maps gives it. A span must fit that one mapping: with mappings
    // 0x1000-0x2000 and 0x2000-0x3000, 32 bytes at 0x1FF0 are refused although both are readable.
    // The caller keeps addresses below USER_SPACE_END, so the sum cannot wrap.
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (maps[mid].end <= address)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < maps.size() && maps[lo].start <= address && address + size <= maps[lo].end;
}

// The pages the candidates point into, read once each: a host's data holds
// many pointers into the same few pages, and a read is a system call.
class PageCache {
public:
    static constexpr std::size_t SLOTS = 64;
    static constexpr std::uint64_t PAGE = 4096;

    // The memory is borrowed: it must hold SLOTS pages, 256 KiB, and outlive the cache, which does
    // not free it.
    explicit PageCache(unsigned char* memory) : pages_(memory) {}

    // The 32 bytes at `address` (8-byte aligned, inside a readable mapping).
    bool read32(std::uint64_t address, std::uint64_t (&words)[4]) {
        std::uint64_t offset = address % PAGE;
        // The last offset at which 32 bytes fit is 4064. From 4072 on they cross into the next
        // page, so they are read directly and bypass the cache.
        if (offset > PAGE - sizeof words) return read_own_memory(address, words, sizeof words);
        std::uint64_t page = address / PAGE;
        // Folding in higher bits spreads pages that lie 64 apart: page 0 goes to slot 0 and page
        // 64 to slot 1, where a plain remainder would put both in slot 0.
        std::size_t slot = static_cast<std::size_t>((page ^ (page >> 6)) % SLOTS);
        unsigned char* data = pages_ + slot * PAGE;
        if (tags_[slot] != page + 1) {
            // The tag is set even if the read then fails, so an unreadable page is remembered and
            // costs no further system call while it keeps the slot.
            tags_[slot] = page + 1;
            readable_[slot] = read_own_memory(page * PAGE, data, PAGE);
        }
        if (!readable_[slot]) return false;
        std::memcpy(words, data + offset, sizeof words);
        return true;
    }

private:
    unsigned char* pages_;
    std::uint64_t tags_[SLOTS] = {};  // page number + 1; 0 for an empty slot
    bool readable_[SLOTS] = {};
};

bool is_display(PageCache& pages, std::uint64_t candidate, std::uintptr_t display_interface) {
    std::uint64_t words[4];
    if (!pages.read32(candidate, words)) return false;
    // A wl_display begins with its proxy: the interface pointer, the implementation pointer, the
    // object id and the display pointer. The protocol fixes the display's id at 1, and its display
    // pointer names the display itself. The id fills only the low half of its word, so the other
    // half is not compared.
    return words[0] == display_interface && static_cast<std::uint32_t>(words[2]) == 1 && words[3] == candidate;
}

}  // namespace

// Treats each aligned 8-byte word in the executable's writable data as a possible pointer to the
// display, and returns the first that passes is_display. It returns 0 when none does, or when the
// executable's path, the maps or the memory for the search cannot be had.
std::uintptr_t find_wayland_display(std::uintptr_t display_interface) {
    char exe[1024];
    auto exe_length = read_link("/proc/self/exe", exe);
    if (!exe_length) return 0;
    DisplaySearch search;
    search.exe = std::string_view(exe, *exe_length);
    if (!scan_maps(&collect, &search)) return 0;

    constexpr std::size_t PIECE = 64 * 1024;
    // One block serves both uses: 64 KiB for the piece being searched, then 256 KiB for the page
    // cache. From here on the only way out passes the heap_free at the end.
    auto* memory = static_cast<unsigned char*>(heap_alloc(PIECE + PageCache::SLOTS * PageCache::PAGE));
    if (memory == nullptr) return 0;
    auto* piece = reinterpret_cast<std::uint64_t*>(memory);
    PageCache pages(memory + PIECE);
    std::uintptr_t found = 0;
    for (std::size_t r = 0; r < search.range_count && found == 0; ++r) {
        for (std::uint64_t at = search.ranges[r].start; at < search.ranges[r].end && found == 0; at += PIECE) {
            // The last piece may be short: a range of 0x18000 bytes is read as 0x10000 and then
            // 0x8000.
            std::uint64_t length = search.ranges[r].end - at < PIECE ? search.ranges[r].end - at : PIECE;
            // Mappings can change after the list was taken, so the data is copied by a read that
            // may fail; a failed piece is skipped and the search goes on.
            if (!read_own_memory(at, piece, length)) continue;
            for (std::size_t i = 0; i < length / 8; ++i) {
                std::uint64_t p = piece[i];
                // These cheap tests come first because they drop words that cannot be a display
                // before the binary search and a possible system call. The 32 bytes checked next
                // are what read32 will take.
                if ((p & 7) != 0 || p < 0x10000 || p >= USER_SPACE_END) continue;
                if (!inside_readable(search.readable, p, 32)) continue;
                if (is_display(pages, p, display_interface)) {
                    found = p;
                    break;
                }
            }
        }
    }
    heap_free(memory);
    return found;
}

// Xlib has one error handler for the whole process, and its default one ends the process. An error
// on the listener's connection, such as a focused window that vanished before its property was
// read, is therefore ignored, while errors on other displays go to the handler that was there
// before.
int MX_SYSV ignore_x_error(void* display, void* error) {
    if (display == g_own_display.load(std::memory_order_acquire)) return 0;
    x11::ErrorHandlerFn previous = g_previous_handler.load(std::memory_order_acquire);
    return previous != nullptr ? previous(display, error) : 0;
}

PointerStart start_pointer_listener(std::uint64_t now_ms) {
    PointerStart start;
    if (!native_host_active()) return start;
    SpinGuard hold(LISTENER.lock);
    if (now_ms < LISTENER.next_try) return start;
    if (LISTENER.kind != ListenerKind::none) {
        start.outcome = PointerStart::Outcome::listening;
        put_text(start, "already listening");
        LISTENER.next_try = NEVER;
        return start;
    }
    Attempt wayland = try_wayland(LISTENER);
    Attempt result = wayland;
    if (wayland.ok) {
        LISTENER.kind = ListenerKind::wayland;
    } else {
        Attempt x11 = try_x11(LISTENER.x11);
        if (x11.ok) {
            publish_wayland_record(nullptr);
            LISTENER.kind = ListenerKind::x11;
            result = x11;
        } else if (wayland.text == NOT_ON_WAYLAND) {
            result = x11;
        }
    }
    put_text(start, result.text, result.missing);
    if (result.ok) {
        start.outcome = PointerStart::Outcome::listening;
        LISTENER.next_try = NEVER;
    } else {
        start.outcome = PointerStart::Outcome::not_listening;
        // Counted from this attempt: a failure at 5000 ms allows the next try at 15000 ms.
        LISTENER.next_try = now_ms + RETRY_MS;
    }
    return start;
}

PointerPump pump_pointer_events() {
    PointerPump pump;
    if (!native_host_active()) return pump;
    {
        SpinGuard hold(LISTENER.lock);
        switch (LISTENER.kind) {
        case ListenerKind::none: break;
        case ListenerKind::x11: pump_x11(LISTENER.x11); break;
        case ListenerKind::wayland:
            if (!pump_wayland()) {
                // next_try keeps its NEVER value here, so later start calls return early and the
                // loss is reported to the caller once.
                LISTENER.kind = ListenerKind::none;
                pump.listener_lost = true;
            }
            break;
        }
    }
    // Takes and clears the latches in one step, so a press noted between a read and a separate
    // clear cannot be lost. A left press, code 1, comes out as 0x2.
    pump.latches = NATIVE_POINTER.button_latches.exchange(0, std::memory_order_acq_rel);
    return pump;
}

void reset_pointer_listener_for_test() {
    SpinGuard hold(LISTENER.lock);
    publish_wayland_record(nullptr);
    LISTENER.kind = ListenerKind::none;
    // Zero makes the next start call try at once, whatever time it passes.
    LISTENER.next_try = 0;
    LISTENER.x11 = X11Listener{};
    LISTENER.spare_queue = nullptr;
    LISTENER.spare_queue_display = nullptr;
    g_own_display.store(nullptr);
    g_previous_handler.store(nullptr);
}

}  // namespace mx::native
