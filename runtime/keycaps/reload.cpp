#include "runtime/keycaps/reload.h"

#include <array>
#include <cstring>
#include <optional>
#include <utility>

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

// A re-read under way with the lock let go (only under keycap_state_lock):
// another caller past the throttle meanwhile leaves the file to it.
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

// A look at the file: its time, and its bytes when the time is not the one
// in use. The disk's part alone, made on the file writer's thread for the
// published state.
struct SettingsLook {
    WidePath path;
    std::uint64_t in_use = 0;
    std::uint64_t stamp = 0;
    std::optional<Vec<char>> bytes;  // read, and whole
};

void look_at_settings(SettingsLook& look) {
    look.stamp = settings_stamp(look.path);
    look.bytes.reset();
    if (look.stamp != look.in_use) look.bytes = read_whole_file(look.path.c_str(), KEYCAP_SETTINGS_LIMIT);
}

// The settings of a look that read the file. A failed read leaves the time
// in use as it was, so the next examination tries again: a file that
// another program holds without sharing applies once it lets go, with no
// further save. The movement icons' remap is recomputed here too (its
// elements are stored one by one for any thread).
std::optional<FreshSettings> parse_settings(std::uint64_t stamp, std::optional<Vec<char>> bytes,
                                            std::string_view state_name,
                                            const std::array<KeyCode, KEYCAP_COUNT>& key_caps) {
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

std::optional<FreshSettings> read_changed_settings(std::uint64_t in_use, std::string_view state_name,
                                                   const std::array<KeyCode, KEYCAP_COUNT>& key_caps) {
    SettingsLook look{make_game_path(SETTINGS_NAME), in_use, 0, std::nullopt};
    look_at_settings(look);
    return parse_settings(look.stamp, std::move(look.bytes), state_name, key_caps);
}

// The published state's look, handed to the file writer at a check and
// taken at a later one; touched by the callers under keycap_state_lock
// while the writer does not have it.
struct HandedLook : SettingsLook {
    bool outstanding = false;  // handed, not yet taken
    void run() { look_at_settings(*this); }
};
constinit HandedWork<HandedLook>* handed_look = nullptr;

// A look made since the last check, taken (under the lock); none while the
// writer has yet to make it.
std::optional<SettingsLook> take_made(HandedWork<HandedLook>& handed) {
    if (!handed.work.outstanding || !handed.made()) return std::nullopt;
    handed.work.outstanding = false;
    return SettingsLook{WidePath(), 0, handed.work.stamp, std::move(handed.work.bytes)};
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
    } else if (auto* handed = HandedWork<HandedLook>::once(handed_look);
               handed != nullptr && !settings_read_under_way) {
        // The file writer looks at the file; the check after it takes what
        // it found (without the writer's thread, the look is made at once
        // and taken by this check).
        settings_read_under_way = true;
        std::optional<SettingsLook> look = take_made(*handed);
        if (!handed->work.outstanding) {
            HandedLook& next = handed->work;
            next.path = make_game_path(SETTINGS_NAME);
            next.in_use = look && look->bytes ? look->stamp : state.ini_stamp;
            // Without the writer's thread the look is made here: with the
            // lock let go, as the parse is. A full queue: the next check
            // asks again.
            if (file_writer_running())
                next.outstanding = handed->hand();
            else
                unlocked([&] { next.outstanding = handed->hand(); });
        }
        if (!look) look = take_made(*handed);
        const std::string_view state_name = state.state_name;
        const std::array<KeyCode, KEYCAP_COUNT> key_caps = state.key_caps;
        if (look && look->bytes)
            unlocked([&] { fresh = parse_settings(look->stamp, std::move(look->bytes), state_name, key_caps); });
        settings_read_under_way = false;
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
        if (fresh && fresh->state_name == name)
            set_state_icons(state, fresh->state_icons);
        else
            rebuild_state_icons(state);
    }
    // The settings, the state and its glyphs went in under one hold: whoever
    // takes the lock while the old settings are freed sees them agree.
    if (old) unlocked([&] { old.reset(); });
}

}  // namespace mx::keycaps
