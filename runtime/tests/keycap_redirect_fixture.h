#pragma once
// The fixture of the redirect tests: the game's records are small structs
// in the test, read the way the native host reads them (the kernel's copy
// from the own process, which fails on an unreadable page); the published
// key-cap state is written by the test and never re-read from disk; every
// registry the redirects keep starts empty.

#include <sys/uio.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
#include <mutex>

#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "runtime/keycaps/hint_gauge_icons.h"
#include "runtime/keycaps/hint_rebuild.h"
#include "runtime/keycaps/prompt_icons.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps::testing {

struct SelfRead {
    static win::Handle MX_WINAPI current_process() { return reinterpret_cast<win::Handle>(~std::uintptr_t{0}); }
    static win::Bool MX_WINAPI read(win::Handle, const void* address, void* buffer, std::size_t n, std::size_t* done) {
        iovec local{buffer, n};
        iovec remote{const_cast<void*>(address), n};
        const ssize_t got = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
        *done = got < 0 ? 0 : static_cast<std::size_t>(got);
        return got == static_cast<ssize_t>(n) ? 1 : 0;
    }
    static void bind() {
        MEMORY_READ_CELLS.get_current_process.address.store(reinterpret_cast<std::uintptr_t>(&current_process));
        MEMORY_READ_CELLS.read_process_memory.address.store(reinterpret_cast<std::uintptr_t>(&read));
    }
};

struct KeycapRedirectTest : KeycapTest {
    void SetUp() override { reset_redirects(); }
    void TearDown() override {
        KeycapTest::TearDown();
        reset_hint_marks_for_test();
        reset_hint_rebuild_for_test();
        reset_wrapper_cells_for_test();
    }
    // Also between the rows of a table.
    void reset_redirects() {
        KeycapTest::reset();
        SelfRead::bind();
        keycap_next_check_ms = std::numeric_limits<std::uint64_t>::max();
        prompt_log_count.store(0);
        button_log_count.store(0);
        reset_hint_marks_for_test();
        reset_hint_rebuild_for_test();
        std::lock_guard<SpinLock> g(controls::PROMPT_HINTS.lock_tool_lock);
        for (auto& r : controls::PROMPT_HINTS.lock_tool_gauges) r = {};
    }
    static void publish(std::string_view ini, std::string_view state_name, bool library = true,
                        std::initializer_list<StateIcon> icons = {}) {
        KeycapState state = state_from(ini, state_name);
        if (library) state.library_path = String("keycaps.dll");
        for (const StateIcon& s : icons) state.state_icons.push_back(s);
        SpinGuard guard(keycap_state_lock);
        publish_keycap_state(std::move(state));
    }
    static std::uint64_t addr(const void* p) { return reinterpret_cast<std::uint64_t>(p); }
};

}  // namespace mx::keycaps::testing
