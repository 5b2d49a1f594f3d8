/*
 * Searches the memory of its own process for texts that begin with INPUT_ and matches their hashes
 * against the action table, to learn which name belongs to which action. start_name_scan prepares
 * a request and hands it to a new thread, where scan_input_names runs walk_memory, which feeds
 * regions through scan_range to search_chunk. The names gather in one NameCounts map, from which
 * report_lines builds the text of the file. The caller must have set NAME_SCAN_RUNNING before the
 * start; it goes back to 0 only after the request has been freed.
 */
#include "controls/diagnostics/name_scan.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/alloc.h"
#include "base/format.h"
#include "controls/diagnostics/dev_file.h"
#include "controls/game/mapper_actions.h"
#include "host/game/game_memory.h"
#include "host/native/memory.h"
#include "host/process/clock.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/win/win_fns.h"

namespace mx::controls {

// Both are constant-initialised, so they hold 0 before any dynamic initialiser could read them.
constinit std::atomic<std::uint8_t> NAME_SCAN_RUNNING{0};
constinit std::atomic<std::uint32_t> NAME_SCAN_COUNT{0};

namespace name_scan {
namespace {

using config::ActionHash;

// On 64-bit Windows with 48-bit addresses, user memory lies below this bound.
constexpr std::uint64_t ADDRESS_LIMIT = std::uint64_t{1} << 47;

// The walk.
constexpr std::uint64_t WALK_START = 0x10000;
constexpr std::uint64_t WALK_END = ADDRESS_LIMIT - 0x10000;
constexpr std::uint64_t PAGE_BYTES = 0x1000;
constexpr std::uint32_t MEM_IMAGE = 0x1000000;
// A modifier bit that Windows combines with a base protection, which is why scannable tests bits
// instead of comparing whole values.
constexpr std::uint32_t PAGE_NOCACHE = 0x200;
// Each protection is a bit of its own, so one shared bit is enough to pass. No-access and
// execute-only pages are not in the mask.
constexpr std::uint32_t READABLE = native::PAGE_READONLY | native::PAGE_READWRITE | native::PAGE_WRITECOPY |
                                   native::PAGE_EXECUTE_READ | native::PAGE_EXECUTE_READWRITE |
                                   native::PAGE_EXECUTE_WRITECOPY;

// A name: "INPUT_" and 3 to 73 name characters.
constexpr std::string_view PREFIX = "INPUT_";
constexpr std::size_t PREFIX_BYTES = 6;
constexpr std::size_t MIN_NAME = 9;
// Counts characters, prefix included. take_wide sizes its buffer by it, and CHUNK_OVERLAP has to
// cover a name of this length at two bytes a character.
constexpr std::size_t MAX_NAME = 79;
constexpr std::uint8_t UTF16_PREFIX[12] = {'I', 0, 'N', 0, 'P', 0, 'U', 0, 'T', 0, '_', 0};

// Any other byte ends a name. In "INPUT_AIMx" the small x stops the run after nine characters,
// just the minimum, and "AIM" is counted.
bool name_byte(std::uint8_t c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Orders a view against the map's keys, so a name already known costs no
// allocation.
struct NameProbe {
    // An ordered search needs the comparison both ways round, since two keys are equal when
    // neither is less than the other.
    std::string_view text;
    friend bool operator<(const String& key, const NameProbe& probe) { return key.view() < probe.text; }
    friend bool operator<(const NameProbe& probe, const String& key) { return probe.text < key.view(); }
};

// rest is the name without its prefix. Only the first sighting builds a String; later ones raise
// the count in place.
void count_name(NameCounts& names, std::string_view rest) {
    if (std::uint32_t* n = names.find_by(NameProbe{rest})) {
        ++*n;
        return;
    }
    names[String(rest)] = 1;
}

// The 8-bit name at p ("INPUT_" already matched).
void take_narrow(const std::uint8_t* bytes, std::size_t size, std::size_t p, bool ends_region, NameCounts& names) {
    // One character beyond the longest name is allowed, so that a run of 80 or more measures 80
    // and is refused below instead of being counted as its first 79 characters.
    const std::size_t limit = std::min(size, p + MAX_NAME + 1);
    std::size_t e = p + PREFIX_BYTES;
    while (e < limit && name_byte(bytes[e])) ++e;
    if (e == size && !ends_region) return;  // cut by the chunk: the next one sees it whole
    const std::size_t length = e - p;
    if (length < MIN_NAME || length > MAX_NAME) return;
    count_name(names, {reinterpret_cast<const char*>(bytes + p + PREFIX_BYTES), length - PREFIX_BYTES});
}

// The UTF-16 name at p (its twelve prefix bytes already matched).
void take_wide(const std::uint8_t* bytes, std::size_t size, std::size_t p, bool ends_region, NameCounts& names) {
    // Indexed by position in the whole name, so the first six slots stay unset; only the part
    // after them is passed on.
    char low[MAX_NAME];
    std::size_t n = PREFIX_BYTES;
    std::size_t e = p + 2 * PREFIX_BYTES;
    while (n <= MAX_NAME && e + 1 < size && bytes[e + 1] == 0 && name_byte(bytes[e])) {
        // An 80th character is counted but not stored: the buffer has no slot for it, and n = 80
        // is what marks the name as too long.
        if (n < MAX_NAME) low[n] = static_cast<char>(bytes[e]);
        ++n;
        e += 2;
    }
    // A run that already exceeds the maximum needs no second look, hence the test on n.
    if (e + 1 >= size && n <= MAX_NAME && !ends_region) return;  // cut by the chunk
    if (n < MIN_NAME || n > MAX_NAME) return;
    count_name(names, {low + PREFIX_BYTES, n - PREFIX_BYTES});
}

// An empty or reversed span adds nothing. walk_memory relies on this when the buffer does not
// split a region.
void add_span(std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer, NameCounts& names,
              std::uint64_t& total) {
    if (begin < end) total += scan_range(begin, end, buffer, names);
}

// Touching a guard page would raise an exception and take its guard away, so such pages are
// skipped before any read. Mapped files and shared sections are neither image nor private and are
// left out as well.
bool scannable(const native::MemoryBasicInformation& info) {
    return info.state == native::MEM_COMMIT && (info.type == MEM_IMAGE || info.type == native::MEM_PRIVATE) &&
           (info.protect & READABLE) != 0 && (info.protect & (native::PAGE_GUARD | PAGE_NOCACHE)) == 0 &&
           info.region_size != 0;
}

// ~a is the room left above a, so a larger b would overflow. A wrapped sum would be a small
// address and make a region seem to end before it begins.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return b > ~a ? ~std::uint64_t{0} : a + b; }

}  // namespace

Vec<ActionHash> read_mapped_game_hashes(std::uint64_t game_base) {
    Vec<ActionHash> hashes;
    const MapperActionArray actions = MapperActionArray::read(game_base);
    for (std::uint64_t i = 0; i < actions.count; ++i) {
        const std::uint64_t entry = actions.entry(i);
        // A failed read counts as no mappings, so the entry is skipped.
        const std::uint32_t mappings = read_game<std::uint32_t>(entry + ACTION_ENTRY_MAPPING_COUNT).value_or(0);
        if (mappings != 0) hashes.push_back(read_game<std::uint32_t>(entry + ACTION_ENTRY_HASH).value_or(0));
    }
    return hashes;
}

void search_chunk(std::span<const std::uint8_t> chunk, bool ends_region, NameCounts& names) {
    const std::uint8_t* bytes = chunk.data();
    const std::size_t size = chunk.size();
    if (size < 2 * PREFIX_BYTES) return;
    // Both forms begin with the byte 'I' and hold no other 'I' in their
    // prefix, so one pass over the 'I's finds every 8-bit and UTF-16 start.
    const std::size_t last = size - 2 * PREFIX_BYTES;  // the search ends when fewer than 12 bytes follow
    std::size_t p = 0;
    while (p <= last) {
        // Only start positions up to last are searched, so the twelve bytes of the longer prefix
        // fit behind any hit.
        const void* hit = std::memchr(bytes + p, 'I', last + 1 - p);
        if (hit == nullptr) break;
        p = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - bytes);
        if (std::memcmp(bytes + p, PREFIX.data(), PREFIX_BYTES) == 0) {
            take_narrow(bytes, size, p, ends_region, names);
        } else if (size - p >= 4 * PREFIX_BYTES && std::memcmp(bytes + p, UTF16_PREFIX, sizeof UTF16_PREFIX) == 0) {
            take_wide(bytes, size, p, ends_region, names);
        }
        // Moves on by one byte even after a match, so a name within a name counts too:
        // "INPUT_X_INPUT_ABC" gives "X_INPUT_ABC" and "ABC".
        ++p;
    }
}

std::uint64_t scan_range(std::uint64_t begin, std::uint64_t end, std::span<std::uint8_t> buffer,
                         NameCounts& names) {
    std::uint64_t total = 0;
    const std::uint64_t most = std::min<std::uint64_t>(CHUNK_BYTES, buffer.size());
    // With no more room than the overlap, the step at the end of the loop would not move forward
    // and the loop would not end.
    if (most <= CHUNK_OVERLAP) return 0;
    for (std::uint64_t at = begin; at < end;) {
        const std::uint64_t length = std::min(most, end - at);
        const bool last = at + length == end;
        // Memory can be released between the query and this read. A chunk that fails is skipped,
        // and the walk goes on with the next.
        if (read_game_memory(at, buffer.data(), length)) {
            total += length;
            search_chunk({buffer.data(), length}, last, names);
        }
        // Must come before the step back: otherwise the last chunk would set at to 256 bytes
        // before the end, again and again.
        if (last) break;
        // The longest name takes 158 bytes in UTF-16, so a name cut by the chunk's end begins
        // within the 256 bytes read again. A 5 MiB range is read as 4194304 bytes from 0, then
        // 1048832 bytes from 4194048.
        at += length - CHUNK_OVERLAP;
    }
    return total;
}

std::uint64_t walk_memory(std::span<std::uint8_t> buffer, NameCounts& names) {
    auto query = required<win::VirtualQueryFn>(RequiredFn::VirtualQuery);
    if (query == nullptr) return 0;
    // The chunk buffer holds a copy of the chunk read last: scanning it would
    // count that chunk's names again.
    const auto own_begin = reinterpret_cast<std::uint64_t>(buffer.data());
    const std::uint64_t own_end = own_begin + buffer.size();
    std::uint64_t total = 0;
    for (std::uint64_t at = WALK_START; at < WALK_END;) {
        native::MemoryBasicInformation info{};
        if (query(reinterpret_cast<const void*>(at), &info, sizeof info) == 0) break;
        const std::uint64_t region_end = saturating_add(info.base_address, info.region_size);
        if (scannable(info)) {
            const std::uint64_t begin = std::max(info.base_address, WALK_START);
            const std::uint64_t end = std::min(region_end, ADDRESS_LIMIT);
            // The region is scanned as the part below the buffer and the part above it. With a
            // region 0x100000-0x900000 and a buffer 0x200000-0x600000, these are 0x100000-0x200000
            // and 0x600000-0x900000. A region wholly on one side leaves the other span empty.
            add_span(begin, std::min(end, own_begin), buffer, names, total);
            add_span(std::max(begin, own_end), end, buffer, names, total);
        }
        // Moves at least one page on, whatever size the query reported, so the walk cannot stand
        // still.
        at = std::max(at + PAGE_BYTES, region_end);
    }
    return total;
}

Vec<String> report_lines(const NameScanRequest& request, const NameCounts& names, std::uint64_t bytes,
                         std::uint64_t elapsed_ms) {
    const std::span<const ActionHash> hashes = request.action_hashes.span();
    auto is_mapped = [&](std::size_t i) { return i < request.mapped.size() && request.mapped[i] == 1; };
    Vec<std::uint8_t> seen;
    seen.resize(hashes.size());
    Vec<String> lines;
    lines.push_back(format("INPUT_ name scan {}: {} MB in {} ms, {} names", request.number, bytes >> 20, elapsed_ms,
                           names.size()));
    lines.push_back("\n== names of the game's actions (id  name  hash  mapped  seen)");
    // One pass over the names fills two sections of the report, so the second is held back until
    // the first is complete.
    Vec<String> others;
    String full;
    for (const auto& entry : names) {
        full.clear();
        // The prefix has to go back on before hashing, because the table's hashes are compared
        // with the hash of the full name.
        full.append(PREFIX);
        full.append(entry.key.view());
        const ActionHash hash = config::action_hash(full.view());
        const auto at = std::find(hashes.begin(), hashes.end(), hash);
        if (at == hashes.end()) {
            others.push_back(format("{:<48} {:#010x}  x{}", full, hash, entry.value));
            continue;
        }
        const std::size_t i = static_cast<std::size_t>(at - hashes.begin());
        // Marks the action as named; those left at 0 form the last section. Two names with the
        // same hash both get a line under the same action.
        seen[i] = 1;
        lines.push_back(format("{:#05x}  {:<48} {:#010x}  {}  x{}", i, full, hash,
                               is_mapped(i) ? "mapped" : "no mapping (PC-only?)", entry.value));
    }
    lines.push_back(format("\n== names that are no action of the table ({})", others.size()));
    for (String& line : others) lines.push_back(static_cast<String&&>(line));
    lines.push_back("\n== actions still without a name (id  hash  mapped)");
    for (std::size_t i = 0; i < hashes.size(); ++i)
        if (seen[i] == 0) lines.push_back(format("{:#05x}  {:#010x}  {}", i, hashes[i], is_mapped(i) ? "mapped" : "-"));
    return lines;
}

}  // namespace name_scan

namespace {

// The request was built by placement new in memory from mem_alloc, so its destructor is called by
// hand and the memory goes back through mem_free, not through delete.
void free_request(NameScanRequest* request) {
    request->~NameScanRequest();
    mem_free(request);
}

win::Dword MX_WINAPI scan_thread(void* argument) {
    return scan_input_names(static_cast<NameScanRequest*>(argument));
}

}  // namespace

String start_name_scan(std::uint64_t game_base, std::span<const config::ActionHash> action_hashes) {
    Vec<config::ActionHash> game = name_scan::read_mapped_game_hashes(game_base);
    // Sorted for the binary search below, which is run once per table entry.
    std::sort(game.begin(), game.end());
    void* memory = mem_alloc(sizeof(NameScanRequest));
    if (memory == nullptr) alloc_failed(sizeof(NameScanRequest));
    auto* request = new (memory) NameScanRequest{};
    // The thread works on its own copy and does not depend on how long the caller's table lives.
    request->action_hashes.append(action_hashes);
    request->mapped.reserve(action_hashes.size());
    for (config::ActionHash hash : action_hashes)
        request->mapped.push_back(std::binary_search(game.begin(), game.end(), hash) ? 1 : 0);
    request->number = NAME_SCAN_COUNT.fetch_add(1, std::memory_order_relaxed) + 1;

    auto create = bound<win::CreateThreadFn>(THREAD_CELLS.create_thread);
    // Once this succeeds the request belongs to the thread, which may already have freed it, so it
    // must not be touched on that path.
    win::Handle thread = create != nullptr ? create(nullptr, 0, &scan_thread, request, 0, nullptr) : nullptr;
    if (thread == nullptr) {
        // No thread took the request over, so it is freed here, before the flag allows another
        // scan.
        free_request(request);
        NAME_SCAN_RUNNING.store(0, std::memory_order_release);
        return "not started (no thread)";
    }
    // Closing the handle does not stop the thread; it only gives up a reference that is not
    // needed, as nobody waits for it.
    if (auto close = required<win::CloseHandleFn>(RequiredFn::CloseHandle)) close(thread);
    return "started (marlinox-names-*.txt when done)";
}

std::uint32_t scan_input_names(NameScanRequest* request) {
    const std::uint64_t t0 = now_ms();
    {
        name_scan::NameCounts names;
        std::uint64_t bytes = 0;
        // Without a buffer the report is still written, with 0 MB and no names.
        if (auto* buffer = static_cast<std::uint8_t*>(mem_alloc(name_scan::CHUNK_BYTES))) {
            bytes = name_scan::walk_memory({buffer, name_scan::CHUNK_BYTES}, names);
            mem_free(buffer);
        }
        const std::uint64_t now = now_ms();
        // If the clock did not advance, the time is given as 0, since the unsigned difference
        // could otherwise wrap to a huge number.
        const Vec<String> lines = name_scan::report_lines(*request, names, bytes, now > t0 ? now - t0 : 0);
        (void)write_dev_file(format("marlinox-names-{}.txt", request->number).view(), lines.span());
    }
    // Comes after the report and the file name, which both still read the request.
    free_request(request);
    // Last: an F11 during the walk or the write still finds the scan running.
    NAME_SCAN_RUNNING.store(0, std::memory_order_release);
    return 0;
}

}  // namespace mx::controls
