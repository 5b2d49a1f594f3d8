/*
 * Checks that the two once-only log registries write one line per subject, stop at their caps and
 * cope with contention. The token registry is part of the published keycap state and guarded by
 * keycap_state_lock, so a test that expects token lines calls publish() first. The keyed registry
 * needs no published state, and lines() gives back what was written.
 */
#include <string>
#include <thread>

#include "host/process/log.h"
#include "runtime/keycaps/log_once.h"
#include "runtime/tests/keycap_fixture.h"

namespace mx::keycaps {
namespace {

using testing::state_from;

struct KeycapLogOnce : testing::KeycapTest {
    void publish() {
        SpinGuard guard(keycap_state_lock);
        publish_keycap_state(state_from(""));
    }
    // Takes the state lock itself, so it must not be called inside a block that already holds it.
    std::size_t token_log_size() {
        SpinGuard guard(keycap_state_lock);
        return KEYCAP_STATE.state->token_log.size();
    }
};

TEST_F(KeycapLogOnce, a_token_is_reported_once) {
    publish();
    log_token_once("INPUT_JUMP", "prompt", String("30"));
    // The token name alone is the subject: another origin and another found text do not earn a
    // second line.
    log_token_once("INPUT_JUMP", "hint", String("31"));
    EXPECT_EQ(lines(),
              (std::vector<std::string>{"keycaps: token INPUT_JUMP (prompt): no keycap rule; the game found 30"}));
}

TEST_F(KeycapLogOnce, the_301st_token_is_silent_and_not_kept) {
    publish();
    // i runs from 0 to 300, so T299 is the 300th token and T300 the one refused.
    for (int i = 0; i < 301; ++i) log_token_once("T" + std::to_string(i), "prompt", String("x"));
    EXPECT_EQ(lines().size(), 300u);
    EXPECT_EQ(lines().back(), "keycaps: token T299 (prompt): no keycap rule; the game found x");
    EXPECT_EQ(token_log_size(), 300u);
}

TEST_F(KeycapLogOnce, nothing_without_a_published_state) {
    log_token_once("INPUT_JUMP", "prompt", String("30"));
    EXPECT_TRUE(lines().empty());
}

TEST_F(KeycapLogOnce, a_caller_holding_the_state_lock_loses_the_line_without_a_deadlock) {
    publish();
    {
        SpinGuard guard(keycap_state_lock);
        // This thread already owns the lock, so waiting would never end; the call gives up and
        // leaves the token unrecorded.
        log_token_once("INPUT_JUMP", "prompt", String("30"));
        // The keyed registry has a lock of its own.
        log_keycap_once("while held", [] { log_line("keycaps: {}", "while held"); });
    }
    EXPECT_EQ(lines(), (std::vector<std::string>{"keycaps: while held"}));
    EXPECT_EQ(token_log_size(), 0u);
}

TEST_F(KeycapLogOnce, keyed_lines_are_written_once_and_capped_at_200_keys) {
    int formatted = 0;
    // The second round repeats the same keys, and key 200 is refused in both rounds.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 201; ++i)
            log_keycap_once("key " + std::to_string(i), [&] {
                ++formatted;
                log_line("keycaps: line {}", i);
            });
    EXPECT_EQ(formatted, 200);  // the message is made only when written
    EXPECT_EQ(lines().size(), 200u);
    EXPECT_EQ(lines().back(), "keycaps: line 199");
}

TEST_F(KeycapLogOnce, two_threads_one_subject_one_line) {
    publish();
    auto report = [] {
        for (int i = 0; i < 2000; ++i) {
            log_keycap_once("shared", [] { log_line("keycaps: shared"); });
            // A call can lose its line while the other thread holds the state lock, hence the many
            // tries.
            log_token_once("INPUT_SHARED", "prompt", String("1"));
        }
    };
    std::thread a(report), b(report);
    a.join();
    b.join();
    std::vector<std::string> got = lines();
    EXPECT_EQ(std::count(got.begin(), got.end(), "keycaps: shared"), 1);
    EXPECT_EQ(std::count(got.begin(), got.end(), "keycaps: token INPUT_SHARED (prompt): no keycap rule; the game found 1"),
              1);
}

}  // namespace
}  // namespace mx::keycaps
