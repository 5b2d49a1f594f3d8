/*
 * Keeps a replacement icon movie in memory and steers the game's UI file lookup to it.
 * load_icon_library copies the file into a lasting buffer and writes a path naming that buffer
 * into the KeycapState it is given. answer_ui_file_lookup later finds the path through the
 * published KEYCAP_STATE, under keycap_state_lock, so the game's own answer stands until a state
 * with a path is published. Independently of the library, the first lookup that has a name and a
 * result starts the controls.
 */
#include "runtime/keycaps/library.h"

#include <cstring>
#include <optional>

#include "base/alloc.h"
#include "base/format.h"
#include "base/spin_lock.h"
#include "host/process/files.h"
#include "host/game/game_memory.h"
#include "host/process/log.h"
#include "host/process/paths.h"

namespace mx::keycaps {

constinit std::atomic<std::uint8_t> controls_started{0};
constinit std::atomic<std::uint32_t> library_request_count{0};

namespace {

constinit std::atomic<ControlsStartFn> controls_start_override{nullptr};

// The library's bytes, kept from the load to the process's end: the game's
// UI reads the movie in place through the in-memory path.
struct KeptLibrary {
    void* bytes = nullptr;
    std::size_t size = 0;
};
constinit KeptLibrary kept_library;

constexpr std::string_view MOVIE_SIGNATURES[] = {"GFX", "CFX", "FWS"};
constexpr std::string_view PAD_GLYPH_SYMBOL = "Main_Button_4030";
constexpr std::string_view AZERTY_SYMBOL = "Main_Button_5012";
constexpr std::uint64_t PAGE = 4096;

// Only the three leading bytes are compared, so an empty or shorter file is refused.
bool is_movie(std::string_view bytes) {
    for (std::string_view signature : MOVIE_SIGNATURES)
        if (bytes.starts_with(signature)) return true;
    return false;
}

// The requested name, when its first NUL comes within LOOKUP_NAME_LIMIT bytes
// and every byte up to it is readable. Read a page at a time: a short name at
// the end of a readable region is still found.
std::optional<std::string_view> requested_name(std::uint64_t name, char (&bytes)[LOOKUP_NAME_LIMIT]) {
    std::size_t have = 0;
    while (have < LOOKUP_NAME_LIMIT) {
        const std::uint64_t at = name + have;
        // A piece never crosses a page boundary. A name at an address ending in FF0 is read as 16
        // bytes, then up to 104 from the next page, and the second read happens only if the first
        // 16 bytes hold no NUL.
        const std::size_t piece = static_cast<std::size_t>(
            std::min<std::uint64_t>(LOOKUP_NAME_LIMIT - have, PAGE - (at & (PAGE - 1))));
        if (!read_game_memory(at, bytes + have, piece)) return std::nullopt;
        if (const void* nul = std::memchr(bytes + have, 0, piece))
            return std::string_view(bytes, static_cast<std::size_t>(static_cast<const char*>(nul) - bytes));
        have += piece;
    }
    // No NUL within the limit: the longest name that can be returned has 119 characters.
    return std::nullopt;
}

void start_controls_once() {
    // The exchange lets exactly one caller through. Other threads go on at once, so a value of 1
    // does not mean that the start has finished.
    if (controls_started.exchange(1, std::memory_order_acq_rel) != 0) return;
    ControlsStartFn start = controls_start_override.load(std::memory_order_acquire);
    const controls::ControlsStart started = start != nullptr ? start() : controls::start_controls();
    if (started.started) log_line("controls: started (their log: marlinox-run{}.log)", started.run_log_number);
}

// The published library path's text, or 0 when none is published.
std::uint64_t published_library_path() {
    // The lock covers only this read. The game uses the address after the release, so the
    // published path's text must stay in place and unchanged.
    SpinGuard guard(keycap_state_lock);
    const KeycapState* state = KEYCAP_STATE.state;
    if (state == nullptr || !state->library_path) return 0;
    return reinterpret_cast<std::uintptr_t>(state->library_path->data());
}

}  // namespace

String library_memory_path(std::uintptr_t address, std::uint64_t length) {
    // Address 0x1A2B0000 and length 500 give
    // "memory:$000000001A2B0000,500,0:marlinox_input_icons".
    String path = format("memory:${:016X},{},0:marlinox_input_icons", address, length);
    path.push_back('\0');
    return path;
}

void load_icon_library(KeycapState& state) {
    const WidePath path = make_game_path(ICON_LIBRARY_NAME);
    std::optional<Vec<char>> data = read_whole_file(path.c_str(), ICON_LIBRARY_LIMIT);
    if (!data) {
        log_line("library: no {}; the game's is used", ICON_LIBRARY_NAME);
        return;
    }
    const std::string_view read(data->data(), data->size());
    if (!is_movie(read)) {
        log_line("library: {} is not a movie; the game's is used", ICON_LIBRARY_NAME);
        return;
    }
    // The path spells out this buffer's address, so the bytes must never move; the vector they
    // were read into is gone when the function returns.
    void* kept = mem_alloc(read.size());
    if (kept == nullptr) alloc_failed(read.size());
    std::memcpy(kept, read.data(), read.size());
    kept_library = {kept, read.size()};
    const std::string_view library(static_cast<const char*>(kept), read.size());
    state.library_path = library_memory_path(reinterpret_cast<std::uintptr_t>(kept), library.size());
    // The symbol names are searched as raw bytes through the whole movie. The early returns above
    // leave both flags as they were.
    pad_glyphs.store(library.find(PAD_GLYPH_SYMBOL) != std::string_view::npos ? 1 : 0, std::memory_order_relaxed);
    azerty_glyphs.store(library.find(AZERTY_SYMBOL) != std::string_view::npos ? 1 : 0, std::memory_order_relaxed);
    log_line("library: {} loaded ({} bytes), {} keycaps", ICON_LIBRARY_NAME, library.size(), state.key_caps.size());
}

std::uint64_t answer_ui_file_lookup(std::uint64_t name, std::uint64_t result) {
    // A lookup that found nothing neither starts the controls nor counts as a request.
    if (name == 0 || result == 0) return result;
    char bytes[LOOKUP_NAME_LIMIT];
    const std::optional<std::string_view> requested = requested_name(name, bytes);
    // The controls start inside the first lookup that finds a file, whatever it asked for.
    start_controls_once();
    // An unreadable or overlong name is an empty optional, which equals no name, so the game's
    // answer is kept.
    if (requested != GAME_ICON_MOVIE) return result;

    const std::uint64_t ours = published_library_path();
    // fetch_add returns the count before this request: requests 0 to 31 are logged, and number 32
    // is the first silent one.
    const std::uint32_t k = library_request_count.fetch_add(1, std::memory_order_relaxed);
    if (ours != 0) {
        if (k < LOGGED_LIBRARY_REQUESTS) log_line("library: request #{} for {}: ours", k, GAME_ICON_MOVIE);
        return ours;
    }
    if (k < LOGGED_LIBRARY_REQUESTS)
        log_line("library: request #{} for {}: the game's (ours not loaded)", k, GAME_ICON_MOVIE);
    return result;
}

void set_controls_start_for_test(ControlsStartFn start) {
    controls_start_override.store(start, std::memory_order_release);
}

void reset_library_for_test() {
    // Paths made from this buffer dangle from here on.
    mem_free(kept_library.bytes);
    kept_library = {};
    controls_started.store(0);
    library_request_count.store(0);
    controls_start_override.store(nullptr);
}

}  // namespace mx::keycaps

extern "C" std::uint64_t MX_GAME_CALL mx_answer_ui_file_lookup(std::uint64_t, std::uint64_t name, std::uint64_t,
                                                              std::uint64_t, std::uint64_t result) {
    return mx::keycaps::answer_ui_file_lookup(name, result);
}
