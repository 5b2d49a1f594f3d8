#pragma once
// The action-name scan: an F11 press starts a thread that walks every
// committed readable region of the process, collects the texts that look like
// the game's INPUT_ action names (8-bit and UTF-16), hashes them the game's
// way and writes "marlinox-names-{n}.txt": which name is which action, which
// names are no action, which actions still have no name. One scan at a time.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "base/ordered.h"
#include "base/string.h"
#include "base/vec.h"
#include "controls/config/actions.h"

namespace mx::controls {

// 1 while a scan thread runs: set by exchange on the frame thread (whoever
// finds it 0 starts the scan), cleared by a release store of the scan thread
// once its file is written, or by the frame thread when no thread came.
extern constinit std::atomic<std::uint8_t> NAME_SCAN_RUNNING;
// The number of the last scan taken (files count from 1 in each process).
extern constinit std::atomic<std::uint32_t> NAME_SCAN_COUNT;

// What the scan thread gets, built whole on the frame thread and then owned
// (and freed) by the scan thread alone.
struct NameScanRequest {
    Vec<config::ActionHash> action_hashes;  // by ActionIndex
    Vec<std::uint8_t> mapped;               // per entry: 1 when the game maps some input to that action
    std::uint32_t number = 0;
};

// Builds the request from the game's action entries, takes the next scan
// number and starts the thread. The caller has set NAME_SCAN_RUNNING; a
// thread that cannot be created clears it again (the number stays used).
// The F11 line's scan text.
String start_name_scan(std::uint64_t game_base, std::span<const config::ActionHash> action_hashes);

// The scan thread's whole work on a request it takes over: walk, report,
// file, then NAME_SCAN_RUNNING back to 0. Returns 0.
std::uint32_t scan_input_names(NameScanRequest* request);

// The pieces of the scan, reachable for tests and benchmarks.
namespace name_scan {

inline constexpr std::size_t CHUNK_BYTES = 4u << 20;
inline constexpr std::size_t CHUNK_OVERLAP = 256;

// Names found, without their "INPUT_" prefix, so that the scan does not find
// its own copies of them; each with how often it was found.
using NameCounts = OrderedMap<String, std::uint32_t>;

// The request's game side: the hash of every action entry of the game that
// has at least one mapping (a failed hash read gives 0); empty when the
// game's action table is not valid.
Vec<config::ActionHash> read_mapped_game_hashes(std::uint64_t game_base);

// Counts the names in one chunk of memory. A name whose run of name
// characters reaches the chunk's end counts only when `ends_region` (else the
// next chunk, starting CHUNK_OVERLAP bytes back, sees it whole).
void search_chunk(std::span<const std::uint8_t> chunk, bool ends_region, NameCounts& names);

// Reads [begin, end) in chunks of at most CHUNK_BYTES into `buffer` (which
// holds at least that much) and searches each chunk that reads whole; the
// bytes read.
std::uint64_t scan_range(std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer,
                         NameCounts& names);

// Walks the process's regions through the bound VirtualQuery from 0x10000,
// scanning those that are committed, image or private, readable and neither
// guard nor uncached, except the range of `buffer` itself; the bytes read.
std::uint64_t walk_memory(std::span<std::uint8_t> buffer, NameCounts& names);

// The report's lines: the summary, the names of the table's actions, the
// names that are no action, the actions without a name.
Vec<String> report_lines(const NameScanRequest& request, const NameCounts& names, std::uint64_t bytes,
                         std::uint64_t elapsed_ms);

}  // namespace name_scan

}  // namespace mx::controls
