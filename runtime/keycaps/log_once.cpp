/*
 * Decides whether a key-cap report is new, using two capped registries. Tokens are remembered in
 * the published KeycapState under keycap_state_lock, other subjects as copied keys in a fixed
 * table under keycap_log_lock. Since the locks are separate, a report through KeycapLogClaim can
 * be made while the state's lock is held.
 */
#include "runtime/keycaps/log_once.h"

#include <cstring>

#include "base/alloc.h"
#include "host/process/log.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {
namespace {

// Plain words only: a static with a destructor would need the C runtime.
struct LogKey {
    char* bytes;
    std::size_t size;
};
// Only the first `count` entries are valid, and each owns its copied bytes.
struct KeycapLogKeys {
    LogKey keys[KEYCAP_LOG_KEY_LIMIT];
    std::size_t count;
};

constinit SpinLock keycap_log_lock;
constinit KeycapLogKeys keycap_log_keys = {};

bool knows_key(std::string_view key) {
    for (std::size_t i = 0; i < keycap_log_keys.count; ++i) {
        const LogKey& k = keycap_log_keys.keys[i];
        if (std::string_view(k.bytes, k.size) == key) return true;
    }
    return false;
}

// The caller holds keycap_log_lock and has checked that there is room; the append itself has no
// bounds check. The bytes are copied because the caller's view may not outlive the call.
void keep_key(std::string_view key) {
    char* copy = static_cast<char*>(mem_alloc(key.size()));
    if (copy == nullptr) alloc_failed(key.size());
    if (!key.empty()) std::memcpy(copy, key.data(), key.size());
    keycap_log_keys.keys[keycap_log_keys.count++] = {copy, key.size()};
}

// A try-once hold of a lock, released on every path.
class TryGuard {
public:
    explicit TryGuard(SpinLock& lock) : lock_(lock), held_(lock.try_lock()) {}
    ~TryGuard() {
        if (held_) lock_.unlock();
    }
    TryGuard(const TryGuard&) = delete;
    TryGuard& operator=(const TryGuard&) = delete;
    explicit operator bool() const { return held_; }

private:
    SpinLock& lock_;
    bool held_;
};

}  // namespace

bool remember_token(KeycapState& state, std::string_view token) {
    if (state.token_log.size() >= TOKEN_LOG_LIMIT || config::contains_name(state.token_log, token)) return false;
    state.token_log.push_back(String(token));
    return true;
}

void log_token_once(std::string_view token, std::string_view source, String found) {
    TryGuard guard(keycap_state_lock);
    if (!guard || KEYCAP_STATE.state == nullptr) return;
    // The token is remembered before its line is written, both under the lock.
    if (!remember_token(*KEYCAP_STATE.state, token)) return;
    log_line("keycaps: token {} ({}): no keycap rule; the game found {}", token, source, found.view());
}

KeycapLogClaim::KeycapLogClaim(std::string_view key) {
    locked_ = keycap_log_lock.try_lock();
    if (!locked_) return;
    // The lock stays held even when the key is refused, which is why the destructor goes by
    // locked_ and not by claimed_.
    if (keycap_log_keys.count >= KEYCAP_LOG_KEY_LIMIT || knows_key(key)) return;
    keep_key(key);
    claimed_ = true;
}

KeycapLogClaim::~KeycapLogClaim() {
    if (locked_) keycap_log_lock.unlock();
}

void reset_keycap_log_for_test() {
    SpinGuard guard(keycap_log_lock);
    for (std::size_t i = 0; i < keycap_log_keys.count; ++i) mem_free(keycap_log_keys.keys[i].bytes);
    keycap_log_keys.count = 0;
}

}  // namespace mx::keycaps
