#pragma once
// The key caps' start over the one engine harness: its fake image also holds
// the key-cap sites, the game folder is settled, marlinox.log's lines are
// captured without their time prefix, and every key-cap record goes back to
// its state at load before and after each test. The file threads run when a
// test starts them, as the controls start does.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "controls/tests/engine_harness.h"
#include "host/process/game_folder.h"
#include "host/process/log.h"
#include "host/tests/fake_file_threads.h"
#include "runtime/tests/keycap_fixture.h"
#include "runtime/keycaps/setup.h"
#include "runtime/keycaps/state.h"
#include "standin/keycap_code.h"

namespace mx::keycaps::testing {

// How the key caps run: before the controls start there is no file thread
// and a check looks at the file itself; from then on the reader's thread
// looks at it on its own.
enum class Threads { None, Running };

inline std::string mode_name(Threads t) {
    return t == Threads::None ? "before the file threads" : "with the file threads";
}

struct KeycapStartTest : ::testing::Test {
    controls::testing::EngineHarness h;
    std::optional<mx::testing::FileThreads> file_threads;  // ends before the harness

    void SetUp() override {
        reset_keycap_records();
        standin::place_keycap_game_code(*h.image, h.image->base());
        settle_game_folder();
        h.win.debugger.clear();
    }
    void TearDown() override {
        file_threads.reset();
        reset_keycap_records();
    }

    // Before the set-up: the file thread functions for the start to come
    // (Running), or none; after it, start_file_threads starts them.
    void prepare_threads(Threads threads) {
        file_threads.reset();
        if (threads == Threads::Running) file_threads.emplace();
    }
    void start_file_threads() {
        if (!file_threads) return;
        ASSERT_TRUE(mx::testing::FileThreads::start());
        mx::testing::FileThreads::settle();
    }
    // Time passes on the tick clock, and the file threads have their share of it.
    void pass_ms(std::uint64_t ms) { set_tick(h.win.tick + ms); }
    void set_tick(std::uint64_t tick) {
        h.win.tick = tick;
        mx::testing::FileThreads::settle();
    }

    std::uintptr_t image() const { return h.image->base(); }

    // The lines written so far, without their "{:>6}.{:03} " prefix and line feed.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        for (const std::string& d : h.win.debugger) {
            std::string text = d.substr(d.find(' ', d.find_first_not_of(' ')) + 1);
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out.push_back(text);
        }
        return out;
    }
    std::vector<std::string> lines_starting(const std::string& start) const {
        std::vector<std::string> out;
        for (const std::string& l : lines())
            if (l.starts_with(start)) out.push_back(l);
        return out;
    }
    void clear_lines() { h.win.debugger.clear(); }

    // The published state, read under the lock.
    template <class Fn>
    auto with_state(Fn fn) {
        SpinGuard guard(keycap_state_lock);
        return fn(*KEYCAP_STATE.state);
    }
};

}  // namespace mx::keycaps::testing
