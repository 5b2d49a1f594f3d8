#include "runtime/keycaps/reload.h"

#include <cstring>
#include <optional>

#include "base/text.h"
#include "controls/config/grammar.h"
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

namespace {

constexpr std::string_view SETTINGS_NAME = "marlinox.ini";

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

// True when the settings were replaced; a file that cannot be read keeps the old ones.
bool reread_settings(KeycapState& state, const WidePath& path) {
    std::optional<Vec<char>> bytes = read_whole_file(path.c_str(), KEYCAP_SETTINGS_LIMIT);
    if (!bytes) return false;
    const String text = utf8_lossy(std::string_view(bytes->data(), bytes->size()));
    config::ParsedConfig parsed = config::parse_config(text.view());
    log_line("settings: {} read ({} problem lines)", SETTINGS_NAME, parsed.problems.size());
    state.config = std::move(parsed.config);
    compute_icon_remap(state);
    // A cached answer names the key of the old bindings.
    clear_token_cache(state);
    return true;
}

}  // namespace

void reload_keycap_settings(KeycapState& state) {
    const std::uint64_t now = tick_ms();
    if (now < keycap_next_check_ms) return;
    keycap_next_check_ms = now + KEYCAP_CHECK_INTERVAL_MS;

    const WidePath path = make_game_path(SETTINGS_NAME);
    const std::uint64_t stamp = settings_stamp(path);
    bool reread = false;
    if (stamp != state.ini_stamp) {
        // Stored also when the read fails: a failed read waits for the next change.
        state.ini_stamp = stamp;
        reread = reread_settings(state, path);
    }
    const std::string_view name = current_keycap_state(state);
    if (name == state.state_name && !reread) return;
    state.state_name = name;
    rebuild_state_icons(state);
}

}  // namespace mx::keycaps
