#include "runtime/keycaps/reload.h"

#include <array>
#include <cstring>
#include <new>
#include <optional>
#include <utility>

#include "base/alloc.h"
#include "base/text.h"
#include "controls/config/grammar.h"
#include "host/process/file_writer.h"
#include "host/process/files.h"
#include "host/process/log.h"
#include "host/process/paths.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"
#include "runtime/keycaps/glyphs.h"
#include "runtime/keycaps/movement.h"

namespace mx::keycaps {

constinit std::uint64_t keycap_next_check_ms = 0;
constinit std::atomic<std::uint32_t> keycap_settings_reads{0};
constinit std::atomic<std::uint64_t> keycap_settings_read_ms{0};

namespace {

constexpr std::string_view SETTINGS_NAME = "marlinox.ini";

// A re-read under way on a game thread with the lock let go (only under
// keycap_state_lock): another caller past the throttle meanwhile leaves the
// file to it.
constinit bool settings_read_under_way = false;

// marlinox.ini's last-write time (100 ns units), 0 when it cannot be examined.
std::uint64_t settings_stamp(const WidePath& path) {
    auto query = required<win::GetFileAttributesExWFn>(RequiredFn::GetFileAttributesExW);
    unsigned char info[win::FILE_ATTRIBUTE_DATA_SIZE] = {};
    if (query == nullptr || query(path.c_str(), win::GET_FILE_EX_INFO_STANDARD, info) == 0) return 0;
    std::uint32_t low, high;
    std::memcpy(&low, info + 20, 4);
    std::memcpy(&high, info + 24, 4);
    return (std::uint64_t{high} << 32) | low;
}

std::uint64_t tick_ms() {
    auto ticks = required<win::GetTickCount64Fn>(RequiredFn::GetTickCount64);
    return ticks != nullptr ? ticks() : 0;
}

// New settings and what is worked out from them, made on a state of the
// reload's own: the pad glyphs for the key-cap state the player was in.
struct FreshSettings {
    std::uint64_t stamp = 0;
    Config config;
    std::string_view state_name;
    StateIcons state_icons;
};

// The settings of the file at `path`, whose time is `stamp`; none when it
// cannot be read. The movement icons' remap is recomputed here too (its
// elements are stored one by one for any thread).
std::optional<FreshSettings> read_settings(const WidePath& path, std::uint64_t stamp, std::string_view state_name,
                                           const std::array<KeyCode, KEYCAP_COUNT>& key_caps) {
    std::optional<Vec<char>> bytes = read_whole_file(path.c_str(), KEYCAP_SETTINGS_LIMIT);
    if (!bytes) return std::nullopt;
    KeycapState scratch;
    {
        const String text = utf8_lossy(std::string_view(bytes->data(), bytes->size()));
        bytes.reset();
        config::ParsedConfig parsed = config::parse_config(text.view());
        log_line("settings: {} read ({} problem lines)", SETTINGS_NAME, parsed.problem_count);
        scratch.config = std::move(parsed.config);
    }
    scratch.key_caps = key_caps;
    scratch.state_name = state_name;
    compute_icon_remap(scratch);
    FreshSettings fresh{stamp, {}, state_name, compute_state_icons(scratch)};
    fresh.config = std::move(scratch.config);
    return fresh;
}

// The settings of the file when its time is not `in_use`; none when it is,
// or the file cannot be read. A failed read leaves the time in use as it
// was, so the next examination tries again: a file that another program
// holds without sharing applies once it lets go, with no further save.
std::optional<FreshSettings> read_changed_settings(std::uint64_t in_use, std::string_view state_name,
                                                   const std::array<KeyCode, KEYCAP_COUNT>& key_caps) {
    const WidePath path = make_game_path(SETTINGS_NAME);
    const std::uint64_t stamp = settings_stamp(path);
    if (stamp == in_use) return std::nullopt;
    return read_settings(path, stamp, state_name, key_caps);
}

// The key-cap state names by number, so that the reader's thread can take the
// current one without a lock.
constexpr std::array<std::string_view, KEYCAP_STATE_COUNT> STATE_NAMES = {
    STATE_MENU,  STATE_FOOT, STATE_PASSENGER, STATE_VEHICLE, VEHICLE_KIND_STATES[0], VEHICLE_KIND_STATES[1],
    VEHICLE_KIND_STATES[2], VEHICLE_KIND_STATES[3], VEHICLE_KIND_STATES[4], VEHICLE_KIND_STATES[5]};

std::uint8_t state_number(std::string_view name) {
    for (std::uint8_t i = 0; i < STATE_NAMES.size(); ++i)
        if (STATE_NAMES[i] == name) return i;
    return 0;
}

// With the file threads running, the reader's thread looks at the file
// every check interval, whether or not a prompt is drawn, and reads and
// parses a saved one; a check on a game thread takes what it made. So the
// first prompt after a quiet spell shows the saved keys, and no game thread
// examines, reads or parses the file. Made once at the set-up, on the heap
// (a static one would want a destructor run at exit).
struct SettingsWatch {
    std::array<KeyCode, KEYCAP_COUNT> key_caps = {};
    // Set by the checks, under keycap_state_lock.
    std::atomic<std::uint64_t> in_use{0};
    std::atomic<std::uint8_t> state{0};
    // What the reader made and no check took yet; taken by exchange.
    std::atomic<FreshSettings*> made{nullptr};
    std::uint64_t made_stamp = 0;  // the reader's own
};
constinit SettingsWatch* g_watch = nullptr;

void drop(FreshSettings* settings) {
    if (settings == nullptr) return;
    settings->~FreshSettings();
    mem_free(settings);
}

// One look, on the reader's thread.
void watch_settings(void* context) {
    SettingsWatch& watch = *static_cast<SettingsWatch*>(context);
    const std::uint64_t in_use = watch.in_use.load(std::memory_order_acquire);
    const WidePath path = make_game_path(SETTINGS_NAME);
    const std::uint64_t stamp = settings_stamp(path);
    const bool waiting = watch.made.load(std::memory_order_acquire) != nullptr;
    // Made for this very time and not taken yet.
    if (waiting && stamp == watch.made_stamp) return;
    if (stamp == in_use) {
        // Back to the time in use: what was made meanwhile is stale.
        if (waiting) drop(watch.made.exchange(nullptr, std::memory_order_acq_rel));
        return;
    }
    std::optional<FreshSettings> fresh =
        read_settings(path, stamp, STATE_NAMES[watch.state.load(std::memory_order_relaxed)], watch.key_caps);
    if (!fresh) return;
    void* room = mem_alloc(sizeof(FreshSettings));
    if (room == nullptr) alloc_failed(sizeof(FreshSettings));
    watch.made_stamp = stamp;
    drop(watch.made.exchange(::new (room) FreshSettings(std::move(*fresh)), std::memory_order_acq_rel));
}

// The settings the reader made since the last check, when they are not the
// ones in use.
std::optional<FreshSettings> take_watched(const KeycapState& state) {
    if (g_watch == nullptr) return std::nullopt;
    FreshSettings* made = g_watch->made.exchange(nullptr, std::memory_order_acq_rel);
    if (made == nullptr) return std::nullopt;
    std::optional<FreshSettings> fresh;
    if (made->stamp != state.ini_stamp) fresh = std::move(*made);
    drop(made);
    return fresh;
}

// The old settings and the cache of answers from them, taken out of the
// state so that they can be freed with the lock let go.
struct Replaced {
    Config config;
    OrderedMap<TokenCacheKey, TokenResolution> token_cache;
};

Replaced put_in(KeycapState& state, FreshSettings& fresh) {
    Replaced old;
    state.ini_stamp = fresh.stamp;
    if (g_watch != nullptr) g_watch->in_use.store(fresh.stamp, std::memory_order_release);
    std::swap(state.config, fresh.config);
    old.config = std::move(fresh.config);
    // A cached answer names the key of the old bindings.
    std::swap(state.token_cache, old.token_cache);
    return old;
}

// With the lock let go for `work`, taken again afterwards (published state only).
template <class Work>
void unlocked(Work work) {
    keycap_state_lock.unlock();
    work();
    keycap_state_lock.lock();
}

}  // namespace

bool keycap_settings_fresh(std::uint64_t now_ms) {
    const std::uint64_t read_ms = keycap_settings_read_ms.load(std::memory_order_relaxed);
    return read_ms != 0 && (now_ms > read_ms ? now_ms - read_ms : 0) < KEYCAP_SETTINGS_FRESH_MS;
}

void watch_keycap_settings(const KeycapState& state) {
    if (g_watch == nullptr) {
        void* room = mem_alloc(sizeof(SettingsWatch));
        if (room == nullptr) return;
        g_watch = ::new (room) SettingsWatch();
    }
    g_watch->key_caps = state.key_caps;
    g_watch->in_use.store(state.ini_stamp, std::memory_order_release);
    g_watch->state.store(state_number(state.state_name), std::memory_order_relaxed);
    (void)keep_reading(&watch_settings, g_watch, KEYCAP_CHECK_INTERVAL_MS);
}

void reload_keycap_settings(KeycapState& state) {
    const std::uint64_t now = tick_ms();
    if (now < keycap_next_check_ms) return;
    keycap_next_check_ms = now + KEYCAP_CHECK_INTERVAL_MS;

    std::optional<FreshSettings> fresh;
    std::optional<Replaced> old;
    if (&state != KEYCAP_STATE.state) {
        // The start's set-up: the state is its own until published.
        fresh = read_changed_settings(state.ini_stamp, state.state_name, state.key_caps);
        if (fresh) put_in(state, *fresh);
    } else {
        if (file_reader_running() && g_watch != nullptr) {
            fresh = take_watched(state);
        } else if (!settings_read_under_way) {
            // No reader's thread (yet), or no look of its own: the file is
            // looked at here, with the lock let go, as the parse is.
            settings_read_under_way = true;
            const std::uint64_t in_use = state.ini_stamp;
            const std::string_view state_name = state.state_name;
            const std::array<KeyCode, KEYCAP_COUNT> key_caps = state.key_caps;
            unlocked([&] { fresh = read_changed_settings(in_use, state_name, key_caps); });
            settings_read_under_way = false;
        }
        if (fresh) {
            old = put_in(state, *fresh);
            // What the game built before shows the old keys (the set-up's
            // first read comes before anything is built).
            keycap_settings_read_ms.store(now, std::memory_order_relaxed);
            keycap_settings_reads.fetch_add(1, std::memory_order_release);
        }
    }
    const std::string_view name = current_keycap_state(state);
    if (name != state.state_name || fresh) {
        state.state_name = name;
        if (g_watch != nullptr) g_watch->state.store(state_number(name), std::memory_order_relaxed);
        if (fresh && fresh->state_name == name)
            set_state_icons(state, fresh->state_icons);
        else
            rebuild_state_icons(state);
    }
    // The settings, the state and its glyphs went in under one hold: whoever
    // takes the lock while the old settings are freed sees them agree.
    if (old) unlocked([&] { old.reset(); });
}

void reset_keycap_reload_for_test() {
    settings_read_under_way = false;
    if (g_watch == nullptr) return;
    drop(g_watch->made.exchange(nullptr));
    g_watch->made_stamp = 0;
    g_watch->in_use.store(0);
    g_watch->state.store(0);
}

}  // namespace mx::keycaps
