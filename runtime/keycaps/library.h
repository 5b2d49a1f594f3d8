#pragma once
// The key-cap icon library: input_icons_marlinox.gfx read once at start and
// kept in memory for the life of the process, and the redirect of the game's
// UI file lookup, which answers the game's requests for its icon movie with
// an in-memory path to it. The same redirect starts the controls, on the
// first lookup that names a file and finds one.

#include <atomic>
#include <cstdint>
#include <string_view>

#include "base/string.h"
#include "controls/start/start_controls.h"
#include "host/game/shim_kit.h"
#include "runtime/keycaps/state.h"

namespace mx::keycaps {

inline constexpr std::string_view ICON_LIBRARY_NAME = "input_icons_marlinox.gfx";
inline constexpr std::uint64_t ICON_LIBRARY_LIMIT = 16 * 1024 * 1024;
// The game's own icon movie, the one name the lookup answers for.
inline constexpr std::string_view GAME_ICON_MOVIE = "input_icons.gfx";
// Requests for it beyond this many are answered without a line.
inline constexpr std::uint32_t LOGGED_LIBRARY_REQUESTS = 32;
// A requested name is examined up to this many bytes.
inline constexpr std::size_t LOOKUP_NAME_LIMIT = 120;

// Where the lookup sits in the supported build.
inline constexpr std::uint32_t UI_FILE_LOOKUP_SITE = 0x1A300B0;
inline constexpr std::uint32_t UI_FILE_LOOKUP = 0x1A30100;

// Set once by the first lookup with a name and a result (exchange to 1).
extern constinit std::atomic<std::uint8_t> controls_started;
// Requests for GAME_ICON_MOVIE so far.
extern constinit std::atomic<std::uint32_t> library_request_count;

// "memory:$<address, 16 upper-case hex digits>,<length>,0:marlinox_input_icons"
// and a NUL, which belongs to the text: the game takes it as a C string.
String library_memory_path(std::uintptr_t address, std::uint64_t length);

// Reads the library from the game folder into a buffer of its exact length,
// kept for good; stores its in-memory path in the state and sets pad_glyphs
// and azerty_glyphs from the symbols it holds. Each outcome logs one line.
void load_icon_library(KeycapState& state);

// What the lookup's redirect does after the game's own lookup ran: `result`
// is the game's answer, the return value the answer the game gets.
std::uint64_t answer_ui_file_lookup(std::uint64_t name, std::uint64_t result);

// The controls start the lookup runs (tests put a fake in; null: the real one).
using ControlsStartFn = controls::ControlsStart (*)();
void set_controls_start_for_test(ControlsStartFn start);
void reset_library_for_test();

}  // namespace mx::keycaps

// The redirect at UI_FILE_LOOKUP_SITE: the game's lookup with the caller's
// arguments, then answer_ui_file_lookup.
MX_DECLARE_SHIM(redirect_ui_file_lookup);
