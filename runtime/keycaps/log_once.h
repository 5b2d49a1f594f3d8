#pragma once
// Key-cap reports reach marlinox.log once per subject. The redirects run for
// every prompt the game draws, so each registry is capped and only ever tries
// its lock once: a busy lock costs the line, never a wait on a game thread.

#include <cstddef>
#include <string_view>

#include "base/spin_lock.h"
#include "base/string.h"

namespace mx::keycaps {

struct KeycapState;

inline constexpr std::size_t KEYCAP_LOG_KEY_LIMIT = 200;

// "keycaps: token {} ({}): no keycap rule; the game found {}", once per
// token, remembered in the published state's token log. Takes
// keycap_state_lock itself with one attempt: the caller must not hold it (a
// caller that does loses the line, without a deadlock). `found` is consumed.
void log_token_once(std::string_view token, std::string_view source, String found);

// Adds the token to the state's token log when it is new and the log has
// room; true when it did, and the caller then writes its line.
bool remember_token(KeycapState& state, std::string_view token);

// Holds keycap_log_lock while the line for a new dedup key is written.
class KeycapLogClaim {
public:
    explicit KeycapLogClaim(std::string_view key);
    ~KeycapLogClaim();
    KeycapLogClaim(const KeycapLogClaim&) = delete;
    KeycapLogClaim& operator=(const KeycapLogClaim&) = delete;
    explicit operator bool() const { return claimed_; }

private:
    bool locked_ = false;
    bool claimed_ = false;
};

// Runs `write` (which writes the line with log_line) the first time `key` is
// reported, while the registry's lock is held, so two threads reporting one
// subject together give one line. The message is formatted only then. May be
// called while keycap_state_lock is held.
template <class Write>
void log_keycap_once(std::string_view key, Write&& write) {
    KeycapLogClaim claim(key);
    if (claim) write();
}

// Forgets every dedup key (tests only).
void reset_keycap_log_for_test();

}  // namespace mx::keycaps
