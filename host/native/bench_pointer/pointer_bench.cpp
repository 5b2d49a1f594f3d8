// The native pointer readers' per-frame cost: the Wayland pump with nothing
// queued (real client library, a connection of our own), the X11 pump under
// Xvfb (one server round trip a frame), and the search for the host's display
// through a few MiB of executable data.

#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <benchmark/benchmark.h>

#include "host/native/pointer.h"
#include "host/native/native_host.h"
#include "host/native/native_pointer_state.h"
#include "host/tests/fake_win.h"
#include "host/native/tests_pointer/servers.h"

// Allocations made by anything in the process, counted to show the pumps
// allocate nothing once warm.
std::atomic<std::uint64_t> g_allocations{0};
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* malloc(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t n, std::size_t m) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

#include <wayland-client.h>

// Where the host keeps its display, and a host's data of a few MiB full of
// pointers (to heap blocks that are no display).
wl_display* g_host_display = nullptr;
std::uintptr_t g_host_data[(4 << 20) / 8];

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace mx::native {
namespace {

void begin_native_host() {
    reset_native_pointer_for_test();
    reset_pointer_listener_for_test();
    mx::testing::use_real_loader();
}

void BM_wayland_pump_with_nothing_queued(benchmark::State& state) {
    mx::testing::FakeWindows windows;  // the heap
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return state.SkipWithError("no socket pair");
    g_host_display = wl_display_connect_to_fd(fds[0]);
    begin_native_host();
    if (start_pointer_listener(0).text() != "Wayland, on the host's connection")
        return state.SkipWithError("no Wayland listener");
    pump_pointer_events();
    std::uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(pump_pointer_events());
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
    reset_pointer_listener_for_test();
    wl_display_disconnect(g_host_display);
    g_host_display = nullptr;
    close(fds[1]);
}
BENCHMARK(BM_wayland_pump_with_nothing_queued);

void BM_x11_pump_one_round_trip(benchmark::State& state) {
    mx::testing::FakeWindows windows;
    mx::testing::Xvfb xvfb;
    if (!xvfb.start()) return state.SkipWithError("Xvfb did not start");
    setenv("DISPLAY", xvfb.name().c_str(), 1);
    Display* own = XOpenDisplay(nullptr);
    Window w = XCreateSimpleWindow(own, DefaultRootWindow(own), 0, 0, 64, 64, 0, 0, 0);
    unsigned long pid = static_cast<unsigned long>(getpid());
    XChangeProperty(own, w, XInternAtom(own, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&pid), 1);
    XMapWindow(own, w);
    XSync(own, False);
    XSetInputFocus(own, w, RevertToNone, CurrentTime);
    XSync(own, False);
    begin_native_host();
    if (start_pointer_listener(0).text() != "X11 raw events") return state.SkipWithError("no X11 listener");
    pump_pointer_events();
    std::uint64_t before = g_allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(pump_pointer_events());
    state.counters["allocations"] = static_cast<double>(g_allocations.load() - before);
    state.counters["focus"] = NATIVE_POINTER.focus.load();
    reset_pointer_listener_for_test();
    XCloseDisplay(own);
}
BENCHMARK(BM_x11_pump_one_round_trip)->Unit(benchmark::kMicrosecond);

void BM_display_search_through_4_mib(benchmark::State& state) {
    mx::testing::FakeWindows windows;
    std::vector<void*> blocks;
    for (std::size_t i = 0; i < std::size(g_host_data); i += 4) {
        if (blocks.size() < 4096) blocks.push_back(std::malloc(48));
        g_host_data[i] = reinterpret_cast<std::uintptr_t>(blocks[i / 4 % blocks.size()]);
    }
    static const char interface[32] = "wl_display";
    for (auto _ : state) benchmark::DoNotOptimize(find_wayland_display(reinterpret_cast<std::uintptr_t>(interface)));
    state.counters["candidates"] = static_cast<double>(std::size(g_host_data) / 4);
    for (void* b : blocks) std::free(b);
}
BENCHMARK(BM_display_search_through_4_mib)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mx::native
