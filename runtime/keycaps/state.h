#pragma once
// The key caps' own state: their copy of marlinox.ini, the key behind every
// key cap, the pad-glyph table of the current key-cap state, the token log
// and cache, all in one record published once into a static slot behind a
// one-byte spin lock. The key-cap redirects run on the game's UI threads and
// never wait for the controls, so this copy is separate from theirs.

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/ordered.h"
#include "base/spin_lock.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/config/config.h"
#include "runtime/keycaps/keycap_names.h"

namespace mx::keycaps {

using config::Config;
using config::KeyCode;

// The key-cap states, each the name of a marlinox.ini section. `state_name`
// always points at one of these constants.
inline constexpr std::string_view STATE_MENU = "menu";
inline constexpr std::string_view STATE_FOOT = "foot";
inline constexpr std::string_view STATE_PASSENGER = "passenger";
inline constexpr std::string_view STATE_VEHICLE = "vehicle";
inline constexpr std::string_view VEHICLE_KIND_STATES[] = {"car", "boat", "heli", "plane", "bicycle", "motorbike"};
inline constexpr std::size_t KEYCAP_STATE_COUNT = 10;

// One pad glyph of the current state and the key cap that shows it.
struct StateIcon {
    std::uint32_t type = 0;  // the game's icon type
    std::uint32_t icon = 0;  // KEYCAP_ICON_BASE + key-cap position
};
inline constexpr std::size_t STATE_ICON_LIMIT = 20;

// What a prompt token resolved to; `icon` means nothing when not found.
struct TokenResolution {
    bool found = false;
    std::uint32_t icon = 0;
};

// (action name, key-cap state) of the token cache. Lookups use a pair of
// views, so a hit costs no allocation.
struct TokenCacheProbe {
    std::string_view action;
    std::string_view state;

    friend bool operator<(const TokenCacheProbe& a, const TokenCacheProbe& b) {
        return a.action != b.action ? a.action < b.action : a.state < b.state;
    }
};
struct TokenCacheKey {
    String action;
    std::string_view state;  // one of the state constants

    TokenCacheProbe probe() const { return {action.view(), state}; }
    friend bool operator<(const TokenCacheKey& a, const TokenCacheKey& b) { return a.probe() < b.probe(); }
    friend bool operator<(const TokenCacheKey& a, const TokenCacheProbe& b) { return a.probe() < b; }
    friend bool operator<(const TokenCacheProbe& a, const TokenCacheKey& b) { return a < b.probe(); }
};

inline constexpr std::size_t TOKEN_LOG_LIMIT = 300;
// The cache holds at most this many entries: an insert into a fuller cache
// empties it first.
inline constexpr std::size_t TOKEN_CACHE_LIMIT = 2001;

struct KeycapState {
    Config config;
    // Position i: the key that key cap i shows, 0 where its name is no key.
    std::array<KeyCode, KEYCAP_COUNT> key_caps = {};
    FixedVec<StateIcon, STATE_ICON_LIMIT> state_icons;
    FixedVec<std::string_view, KEYCAP_STATE_COUNT> logged_states;
    Vec<String> token_log;  // at most TOKEN_LOG_LIMIT
    std::string_view state_name = STATE_MENU;
    std::uint64_t ini_stamp = 0;  // marlinox.ini's last-write time, 0 = not examined
    std::optional<String> library_path;
    OrderedMap<TokenCacheKey, TokenResolution> token_cache;
};

// Each key cap's key: parse_key_name of its name, 0 when it names no key.
std::array<KeyCode, KEYCAP_COUNT> make_key_caps();

// The first position of the key among the key caps; none for a key without one.
std::optional<std::uint32_t> keycap_position(const KeycapState& state, KeyCode key);

// The key cap's icon of the key, as a resolution (not found without a cap).
TokenResolution keycap_of(const KeycapState& state, KeyCode key);

// Held around every read and write of the published state.
extern constinit SpinLock keycap_state_lock;

// The slot: null until the start publishes a state, then that state for the
// life of the process. Read and replaced only under keycap_state_lock.
struct KeycapSlot {
    KeycapState* state = nullptr;
};
extern constinit KeycapSlot KEYCAP_STATE;

// Stores the state into the slot (the caller holds the lock); a state already
// there loses its contents first.
void publish_keycap_state(KeycapState&& state);

// Empties the slot again (tests only; the caller holds the lock).
void unpublish_keycap_state_for_test();

// The library's flags (set once while the library loads, read afterwards):
// it holds the pad glyph sets 3000+ and 4000+, and the Z Q S D movement set.
extern constinit std::atomic<std::uint8_t> pad_glyphs;
extern constinit std::atomic<std::uint8_t> azerty_glyphs;

// The key-cap state of the player as the game shows it now; the state's
// config supplies the vehicle kinds. Always one of the state constants.
std::string_view current_keycap_state(const KeycapState& state);

// Empties the token cache, freeing its entries. The caller holds the lock.
void clear_token_cache(KeycapState& state);

}  // namespace mx::keycaps
