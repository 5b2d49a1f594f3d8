// The action-name scan: the search of one chunk, the chunks of a region, the
// regions of the walk (a fake VirtualQuery over memory the test maps), the
// report, the thread's start and, in the host build, a walk of this whole
// process.

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "base/alloc.h"
#include "controls/diagnostics/name_scan.h"
#include "controls/diagnostics/tests/text_lines.h"
#include "controls/tests/engine_harness.h"
#include "host/native/memory.h"

namespace mx::controls {
namespace {

using name_scan::NameCounts;
using testing::EngineHarness;
using Counts = std::map<std::string, std::uint32_t>;

constexpr std::uint64_t MIB = 1u << 20;
constexpr std::uint32_t MEM_RESERVE = 0x2000;
constexpr std::uint32_t MEM_IMAGE = 0x1000000;
constexpr std::uint32_t MEM_MAPPED = 0x40000;
constexpr std::uint32_t PAGE_NOCACHE = 0x200;

// Copies the scan's result into a std::map with std::string keys, so that EXPECT_EQ compares it as
// a whole with the counts a test spells out.
Counts counts_of(const NameCounts& names) {
    Counts out;
    for (const auto& e : names) out[std::string(e.key.view())] = e.value;
    return out;
}

std::vector<std::uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

// The text as UTF-16 little-endian units.
std::vector<std::uint8_t> wide(const std::string& text) {
    // The zero after each character is the unit's high byte: "AB" becomes 41 00 42 00. That holds
    // for the plain ASCII text the tests pass in.
    std::vector<std::uint8_t> out;
    for (char c : text) {
        out.push_back(static_cast<std::uint8_t>(c));
        out.push_back(0);
    }
    return out;
}

// The left side is taken by value, so a chain such as bytes_of(..) + wide(..) + bytes_of(..) grows
// a copy and leaves its operands alone.
std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// With ends_region left at true, the chunk counts as the last of its region, so a name that
// touches the chunk's end is counted too.
Counts search(const std::vector<std::uint8_t>& chunk, bool ends_region = true) {
    NameCounts names;
    name_scan::search_chunk({chunk.data(), chunk.size()}, ends_region, names);
    return counts_of(names);
}

// Anonymous memory the test owns; the fake VirtualQuery tells the walk about
// parts of it.
struct Mapped {
    // Null when mmap failed, which is why the tests assert on it before the first put. Fresh
    // anonymous memory is all zeros, and a zero byte ends a name, so text put here needs no
    // terminator of its own.
    std::uint8_t* base;
    std::size_t size;
    explicit Mapped(std::size_t bytes) : size(bytes) {
        void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        base = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
    }
    ~Mapped() {
        if (base != nullptr) munmap(base, size);
    }
    std::uint64_t at(std::uint64_t offset) const { return reinterpret_cast<std::uint64_t>(base) + offset; }
    // There is no bounds check: offset plus the length of the bytes must stay within size.
    void put(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
        std::memcpy(base + offset, bytes.data(), bytes.size());
    }
};

// The defaults describe a region that the walk scans (committed, private, read-write), so a test
// that doesn't care about the attributes gives just the base and the size.
struct FakeRegion {
    std::uint64_t base;
    std::uint64_t size;
    std::uint32_t state = native::MEM_COMMIT;
    std::uint32_t type = native::MEM_PRIVATE;
    std::uint32_t protect = native::PAGE_READWRITE;
};

// VirtualQuery over the test's regions; everything between them is free.
struct FakeRegions {
    static inline std::vector<FakeRegion> regions;
    static inline std::uint64_t queries = 0;

    static std::size_t MX_WINAPI query(const void* address, void* info, std::size_t length) {
        ++queries;
        const auto a = reinterpret_cast<std::uint64_t>(address);
        // Returning 0 is how VirtualQuery reports failure. 48 is the size of the 64-bit
        // MEMORY_BASIC_INFORMATION, so a shorter buffer is refused before anything is copied into
        // it.
        if (length < 48 || a >= native::USER_SPACE_END) return 0;
        native::MemoryBasicInformation out{};
        std::uint64_t next = native::USER_SPACE_END;
        for (const FakeRegion& r : regions) {
            // The separate test for a == r.base lets a region of size 0 be found at its own base,
            // as no address lies inside it. A hit further inside still reports the region's start
            // and full size, not the queried page.
            if (a == r.base || (a > r.base && a < r.base + r.size)) {
                out.base_address = r.base;
                out.region_size = r.size;
                out.state = r.state;
                out.type = r.type;
                out.protect = r.protect;
                std::memcpy(info, &out, sizeof out);
                return sizeof out;
            }
            // Keeps the nearest region start above the address, whatever the order of the list.
            // With one region at 0x50000, a query for 0x12345 yields a free block at 0x12000 of
            // 0x3E000 bytes, which ends where the region begins.
            if (r.base > a) next = std::min(next, r.base);
        }
        out.base_address = a & ~std::uint64_t{0xFFF};
        out.region_size = next - out.base_address;
        out.state = native::MEM_FREE;
        out.protect = native::PAGE_NOACCESS;
        std::memcpy(info, &out, sizeof out);
        return sizeof out;
    }
};

// A request on the heap, as the scan thread takes it over.
NameScanRequest* make_request(std::vector<config::ActionHash> hashes, std::vector<std::uint8_t> mapped,
                              std::uint32_t number) {
    // The request is built with placement new in memory from mem_alloc, because scan_input_names
    // takes it over. No test frees a request or touches it after the thread body has run.
    auto* request = new (mem_alloc(sizeof(NameScanRequest))) NameScanRequest{};
    for (config::ActionHash h : hashes) request->action_hashes.push_back(h);
    for (std::uint8_t m : mapped) request->mapped.push_back(m);
    request->number = number;
    return request;
}

// Eight digits with leading zeros, like the report's hash column. The text needs 11 bytes with its
// terminator, so 16 are enough.
std::string hex8(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", v);
    return text;
}

// Pads to the report's 48-character name column. The max keeps a longer name whole, as a plain
// resize to 48 would cut it.
std::string padded(std::string name) {
    name.resize(std::max<std::size_t>(name.size(), 48), ' ');
    return name;
}

// Runs the scan against the engine harness with VirtualQuery replaced: FakeRegions says what
// memory exists, the harness's guarded reads fetch it, and `reads` records which pieces were
// fetched. Tests set FakeRegions::regions to addresses inside their own Mapped memory and then
// walk.
struct NameScan : ::testing::Test {
    EngineHarness h;
    std::vector<std::pair<std::uint64_t, std::size_t>> reads;  // successful guarded reads
    Vec<std::uint8_t> buffer;

    NameScan() {
        h.put_file("marlinox.ini", "[foot]\n");
        h.start();
        // The regions are static and outlive a test, while the memory they point to does not. They
        // are cleared here and again in the destructor so that no walk follows a stale address.
        FakeRegions::regions.clear();
        FakeRegions::queries = 0;
        mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &FakeRegions::query);
        // Installed after h.start(), so reads made while the engine starts are not in the list.
        h.game.after_read = [this](std::uint64_t address, std::size_t length) { reads.emplace_back(address, length); };
        buffer.resize(name_scan::CHUNK_BYTES);
        // Flag and counter are globals shared by the tests. With the counter at 0, the next scan
        // that is started gets number 1 and writes marlinox-names-1.txt.
        NAME_SCAN_RUNNING.store(0);
        NAME_SCAN_COUNT.store(0);
    }
    ~NameScan() override { FakeRegions::regions.clear(); }

    // Returns the number of bytes read successfully. Bytes that two overlapping chunks share are
    // counted twice.
    std::uint64_t walk(NameCounts& names) { return name_scan::walk_memory({buffer.data(), buffer.size()}, names); }
    // The reads inside [from, from + size), as offsets from `from`.
    std::vector<std::pair<std::uint64_t, std::size_t>> reads_in(std::uint64_t from, std::uint64_t size) const {
        std::vector<std::pair<std::uint64_t, std::size_t>> out;
        // A read is judged by its start address alone: one that begins before `from` and runs into
        // the range is left out.
        for (auto [a, n] : reads)
            if (a >= from && a < from + size) out.emplace_back(a - from, n);
        return out;
    }
};

// Pins down what a name is: INPUT_ followed by 3 to 73 capitals, digits or underscores, as 8-bit
// text or as UTF-16 at any byte offset. The key is stored without the prefix.
TEST(NameSearch, finds_names_by_their_characters_and_length) {
    // The longest name that counts: 6 characters of prefix and 73 more, 79 in all. One more A and
    // the whole run is dropped, not shortened.
    const std::string max_name = "INPUT_" + std::string(73, 'A');
    struct Case {
        const char* what;
        std::vector<std::uint8_t> chunk;
        Counts expected;
    };
    // In the high-byte case the unit after ABC has the low byte 'D' but the high byte 1. A search
    // that looked at low bytes alone would report ABCDEF instead of ABC. In the case with both
    // copies the 8-bit text is 13 bytes long, so the UTF-16 copy starts at an odd offset.
    const Case cases[] = {
        {"three characters after the prefix", bytes_of("..INPUT_ABC..."), {{"ABC", 1}}},
        {"two are too few", bytes_of("..INPUT_AB ...."), {}},
        {"a lower-case letter ends the name at the prefix", bytes_of("..INPUT_aBCDEF.."), {}},
        {"a lower-case letter ends the name", bytes_of("..INPUT_ABCd...."), {{"ABC", 1}}},
        {"digits and underscores count", bytes_of("(INPUT_MENU_2_OK)"), {{"MENU_2_OK", 1}}},
        {"73 characters", bytes_of(max_name + "."), {{std::string(73, 'A'), 1}}},
        {"74 are too many", bytes_of(max_name + "A."), {}},
        {"a prefix inside a name is found again", bytes_of("INPUT_FOO_INPUT_BAR...."),
         {{"FOO_INPUT_BAR", 1}, {"BAR", 1}}},
        {"UTF-16", bytes_of("..") + wide("INPUT_ABC.") + bytes_of("...."), {{"ABC", 1}}},
        {"UTF-16 at an odd address", bytes_of("...") + wide("INPUT_JUMP ") + bytes_of("...."), {{"JUMP", 1}}},
        {"a UTF-16 unit with a high byte ends the name",
         wide("INPUT_ABC") + std::vector<std::uint8_t>{'D', 1} + wide("EF  "), {{"ABC", 1}}},
        {"the 8-bit and the UTF-16 copy are one entry", bytes_of("INPUT_RELOAD ") + wide("INPUT_RELOAD "),
         {{"RELOAD", 2}}},
        {"no prefix", bytes_of("INPUT INPUTABC _INPUT_"), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.chunk), c.expected) << c.what;
}

// A run that touches the end of a chunk inside a region may go on in the next chunk, so counting
// it would record a shortened name. It can be skipped without loss because the next chunk reads
// the last 256 bytes again, and the longest name takes 79 * 2 = 158 bytes in UTF-16.
TEST(NameSearch, a_run_cut_by_the_chunk_end_counts_only_at_the_region_end) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> chunk;
        bool ends_region;
        Counts expected;
    };
    // In the half-unit case one byte is left over, the possible low half of a unit whose high byte
    // lies in the next chunk. The name can't be taken as finished there either.
    const Case cases[] = {
        {"8-bit, inside a region", bytes_of("....INPUT_MELEE_ATTACK"), false, {}},
        {"8-bit, at the region end", bytes_of("....INPUT_MELEE_ATTACK"), true, {{"MELEE_ATTACK", 1}}},
        {"UTF-16, inside a region", wide("..INPUT_MELEE_ATTACK"), false, {}},
        {"UTF-16, half a unit left", wide("..INPUT_MELEE_ATTACK") + bytes_of("_"), false, {}},
        {"UTF-16, at the region end", wide("..INPUT_MELEE_ATTACK"), true, {{"MELEE_ATTACK", 1}}},
        {"a run that ends before the chunk's end", bytes_of("....INPUT_MELEE_ATTACK."), false,
         {{"MELEE_ATTACK", 1}}},
    };
    for (const Case& c : cases) EXPECT_EQ(search(c.chunk, c.ends_region), c.expected) << c.what;
}

// Each chunk after the first starts 256 bytes before the end of the one before it. The chunks are
// thus [0, 4 MiB), [4 MiB - 256, 8 MiB - 256) and [8 MiB - 512, 10 MiB).
TEST_F(NameScan, a_ten_mib_region_is_read_in_chunks_that_overlap_by_256_bytes) {
    Mapped region(10 * MIB);
    ASSERT_NE(region.base, nullptr);
    // Across the first chunk's end; wholly inside the second overlap; at the region's very end.
    region.put(4 * MIB - 10, bytes_of("INPUT_MELEE_ATTACK_LIGHT"));
    // These 20 bytes end at 8 MiB - 280, before the second chunk's end at 8 MiB - 256 and after
    // the third one's start at 8 MiB - 512. Both chunks see the whole name, so it counts twice.
    // The scan accepts this.
    region.put(8 * MIB - 300, bytes_of("INPUT_IN_THE_OVERLAP"));
    // INPUT_AT_END is 12 bytes long and fills the region to its last byte. Nothing ends the name
    // but the region itself.
    region.put(10 * MIB - 12, bytes_of("INPUT_AT_END"));
    FakeRegions::regions = {{region.at(0), 10 * MIB}};

    NameCounts names;
    // The extra 512 bytes are the two overlaps of 256 bytes.
    EXPECT_EQ(walk(names), 10 * MIB + 512);
    using Reads = std::vector<std::pair<std::uint64_t, std::size_t>>;
    EXPECT_EQ(reads_in(region.at(0), 10 * MIB),
              (Reads{{0, 4 * MIB}, {4 * MIB - 256, 4 * MIB}, {8 * MIB - 512, 2 * MIB + 512}}));
    // The first chunk holds just INPUT_MELE of the first name. MELE is long enough to count, so
    // its absence here shows that the cut run was dropped.
    EXPECT_EQ(counts_of(names), (Counts{{"MELEE_ATTACK_LIGHT", 1}, {"IN_THE_OVERLAP", 2}, {"AT_END", 1}}));
}

// Each region gets a name of its own, also those that must be skipped, so a region scanned by
// mistake shows up as an extra key.
TEST_F(NameScan, only_committed_readable_image_or_private_regions_are_scanned) {
    Mapped memory(16 * 0x10000);
    ASSERT_NE(memory.base, nullptr);
    struct Case {
        const char* name;
        FakeRegion region;  // base as an offset into `memory`
        bool scanned;
    };
    // GUARD and NO_CACHE are PAGE_READWRITE with one modifier bit added, and that bit is enough to
    // leave them out. EMPTY reports a size of 0, on which a walk that simply adds the size to its
    // address would stay forever.
    const Case cases[] = {
        {"PRIVATE_RW", {0x00000, 0x10000}, true},
        {"IMAGE_RO", {0x10000, 0x10000, native::MEM_COMMIT, MEM_IMAGE, native::PAGE_READONLY}, true},
        {"IMAGE_RX", {0x20000, 0x10000, native::MEM_COMMIT, MEM_IMAGE, native::PAGE_EXECUTE_READ}, true},
        {"WRITE_COPY", {0x30000, 0x10000, native::MEM_COMMIT, MEM_IMAGE, native::PAGE_EXECUTE_WRITECOPY}, true},
        {"GUARD",
         {0x40000, 0x10000, native::MEM_COMMIT, native::MEM_PRIVATE, native::PAGE_READWRITE | native::PAGE_GUARD},
         false},
        {"NO_CACHE", {0x50000, 0x10000, native::MEM_COMMIT, native::MEM_PRIVATE, native::PAGE_READWRITE | PAGE_NOCACHE},
         false},
        {"MAPPED_FILE", {0x60000, 0x10000, native::MEM_COMMIT, MEM_MAPPED, native::PAGE_READONLY}, false},
        {"NO_ACCESS", {0x70000, 0x10000, native::MEM_COMMIT, native::MEM_PRIVATE, native::PAGE_NOACCESS}, false},
        {"EXECUTE_ONLY", {0x80000, 0x10000, native::MEM_COMMIT, MEM_IMAGE, native::PAGE_EXECUTE}, false},
        {"RESERVED", {0x90000, 0x10000, MEM_RESERVE, native::MEM_PRIVATE, native::PAGE_READWRITE}, false},
        {"EMPTY", {0xA0000, 0}, false},
    };
    Counts expected;
    for (const Case& c : cases) {
        // The table gives the base as an offset. The name is put at that offset first, then the
        // copy's base is turned into the real address that the fake reports.
        FakeRegion r = c.region;
        memory.put(r.base + 0x100, bytes_of("INPUT_" + std::string(c.name) + "."));
        r.base = memory.at(r.base);
        FakeRegions::regions.push_back(r);
        if (c.scanned) expected[c.name] = 1;
    }
    NameCounts names;
    // Four regions are scanned, each smaller than a chunk, so no overlap adds to the sum.
    EXPECT_EQ(walk(names), 4 * 0x10000u);
    EXPECT_EQ(counts_of(names), expected);
}

std::size_t MX_WINAPI failing_query(const void*, void*, std::size_t) { return 0; }

TEST_F(NameScan, the_walk_stops_when_virtual_query_fails_or_is_missing) {
    Mapped region(0x10000);
    ASSERT_NE(region.base, nullptr);
    region.put(0x10, bytes_of("INPUT_SOMETHING."));
    // The region stays listed throughout, so a walk that got past the failing query would find
    // SOMETHING and return more than 0.
    FakeRegions::regions = {{region.at(0), 0x10000}};
    NameCounts names;
    mx::testing::FakeWindows::unset(RequiredFn::VirtualQuery);
    EXPECT_EQ(walk(names), 0u);
    mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &failing_query);
    EXPECT_EQ(walk(names), 0u);
    EXPECT_TRUE(names.empty());
}

// The buffer holds copies of what was read before. If the walk read it as memory, names from
// earlier chunks could be counted a second time.
TEST_F(NameScan, the_chunk_buffer_itself_is_left_out_of_the_walk) {
    // One region: a page, the scan's own buffer, a page.
    Mapped memory(name_scan::CHUNK_BYTES + 2 * 0x1000);
    ASSERT_NE(memory.base, nullptr);
    memory.put(0x10, bytes_of("INPUT_BEFORE_IT."));
    memory.put(0x1000 + 0x10, bytes_of("INPUT_IN_THE_BUFFER."));
    memory.put(0x1000 + name_scan::CHUNK_BYTES + 0x10, bytes_of("INPUT_AFTER_IT."));
    FakeRegions::regions = {{memory.at(0), memory.size}};
    NameCounts names;
    // The buffer handed over lies inside the one listed region, so the walk has to split that
    // region around it. What remains is the page before and the page after.
    EXPECT_EQ(name_scan::walk_memory({memory.base + 0x1000, name_scan::CHUNK_BYTES}, names), 2 * 0x1000u);
    EXPECT_EQ(counts_of(names), (Counts{{"BEFORE_IT", 1}, {"AFTER_IT", 1}}));
}

// Fixes the report's text line by line. A table row gets its name when the hash of the name with
// its INPUT_ prefix equals the row's hash.
TEST(NameReport, lists_the_table_names_the_other_names_and_the_actions_without_one) {
    const config::ActionHash alpha = config::action_hash("INPUT_ALPHA");
    const config::ActionHash bravo = config::action_hash("INPUT_BRAVO");
    const config::ActionHash zulu = config::action_hash("INPUT_ZULU_X");
    NameCounts names;
    // Keys lack the prefix, as the search stores them. They go in out of order on purpose of the
    // check: the "no table" case expects ALPHA, BRAVO, ZULU_X.
    names[String("BRAVO")] = 1;
    names[String("ZULU_X")] = 3;
    names[String("ALPHA")] = 2;
    struct Case {
        const char* what;
        std::vector<config::ActionHash> hashes;
        std::vector<std::uint8_t> mapped;
        std::vector<std::string> lines;
    };
    // In the first case alpha's hash stands at ids 0 and 3. The name goes to the first of them,
    // and id 3 stays among the actions without a name. The "\n" at the start of a heading becomes
    // an empty line in the file.
    const Case cases[] = {
        {"a table",
         {alpha, 0x12345678, bravo, alpha},
         {1, 1, 0, 0},
         {"INPUT_ name scan 7: 3 MB in 12 ms, 3 names",
          "\n== names of the game's actions (id  name  hash  mapped  seen)",
          "0x000  " + padded("INPUT_ALPHA") + " " + hex8(alpha) + "  mapped  x2",
          "0x002  " + padded("INPUT_BRAVO") + " " + hex8(bravo) + "  no mapping (PC-only?)  x1",
          "\n== names that are no action of the table (1)", padded("INPUT_ZULU_X") + " " + hex8(zulu) + "  x3",
          "\n== actions still without a name (id  hash  mapped)", "0x001  0x12345678  mapped",
          "0x003  " + hex8(alpha) + "  -"}},
        {"no table",
         {},
         {},
         {"INPUT_ name scan 7: 3 MB in 12 ms, 3 names",
          "\n== names of the game's actions (id  name  hash  mapped  seen)",
          "\n== names that are no action of the table (3)", padded("INPUT_ALPHA") + " " + hex8(alpha) + "  x2",
          padded("INPUT_BRAVO") + " " + hex8(bravo) + "  x1", padded("INPUT_ZULU_X") + " " + hex8(zulu) + "  x3",
          "\n== actions still without a name (id  hash  mapped)"}},
    };
    for (const Case& c : cases) {
        NameScanRequest request;
        for (config::ActionHash h : c.hashes) request.action_hashes.push_back(h);
        for (std::uint8_t m : c.mapped) request.mapped.push_back(m);
        request.number = 7;
        std::vector<std::string> lines;
        // 3.5 MiB is passed in and "3 MB" expected: the size is rounded down. The lines are copied
        // into std::string so that they can be compared with the table.
        for (const String& l : name_scan::report_lines(request, names, 3 * MIB + MIB / 2, 12))
            lines.emplace_back(l.view());
        EXPECT_EQ(lines, c.lines) << c.what;
    }
}

TEST_F(NameScan, the_thread_body_writes_the_numbered_file_without_failed_chunks_and_clears_the_flag) {
    Mapped region(10 * MIB);
    ASSERT_NE(region.base, nullptr);
    region.put(0x100, bytes_of("INPUT_JUMP..") + wide("INPUT_JUMP.."));
    // One unreadable byte is enough to lose a whole chunk. 5 MiB lies in the second, so the report
    // counts 4 MiB + (2 MiB + 512), which it prints as 6 MB.
    h.game.unreadable = {{region.at(5 * MIB), region.at(5 * MIB) + 1}};  // the second chunk fails
    FakeRegions::regions = {{region.at(0), 10 * MIB}};
    // The body expects to find the flag set, as it is when a scan has been started. Setting it
    // here makes the later check for 0 meaningful.
    NAME_SCAN_RUNNING.store(1);
    const config::ActionHash jump = config::action_hash("INPUT_JUMP");

    EXPECT_EQ(scan_input_names(make_request({0xAAAA0000, jump}, {0, 1}, 3)), 0u);
    EXPECT_EQ(NAME_SCAN_RUNNING.load(), 0u);
    ASSERT_TRUE(h.has_file("marlinox-names-3.txt"));
    EXPECT_EQ(testing::text_lines(h.file("marlinox-names-3.txt")),
              (std::vector<std::string>{"INPUT_ name scan 3: 6 MB in 0 ms, 1 names", "",
                                        "== names of the game's actions (id  name  hash  mapped  seen)",
                                        "0x001  " + padded("INPUT_JUMP") + " " + hex8(jump) + "  mapped  x2", "",
                                        "== names that are no action of the table (0)", "",
                                        "== actions still without a name (id  hash  mapped)", "0x000  0xaaaa0000  -"}));
}

// CreateThread's fake: records the call and hands out a handle, or fails.
struct FakeCreateThread {
    // These statics stand in for a running thread: create() just stores the body and its argument,
    // and a test calls the body itself. It can therefore look at the request before the scan
    // consumes it.
    static inline bool fails = false;
    static inline win::ThreadProc body = nullptr;
    static inline void* argument = nullptr;
    static inline int calls = 0;
    static win::Handle MX_WINAPI create(void*, std::size_t stack, win::ThreadProc proc, void* arg, win::Dword flags,
                                        win::Dword*) {
        ++calls;
        // A stack size or flags other than 0 fail the call as well, so a start that passed them
        // would show up as "not started (no thread)". The call is counted before this check.
        if (fails || stack != 0 || flags != 0) return nullptr;
        body = proc;
        argument = arg;
        // A made-up handle value, which a test looks for among the closed handles.
        return reinterpret_cast<win::Handle>(std::uintptr_t{0x7EAD});
    }
};

struct NameScanStart : NameScan {
    // Room for three entries of 352 bytes, zeroed. The vector is not resized, so the address from
    // entries_at() stays valid for the whole test.
    std::vector<std::uint8_t> entries = std::vector<std::uint8_t>(3 * 352);

    NameScanStart() {
        FakeCreateThread::fails = false;
        FakeCreateThread::body = nullptr;
        FakeCreateThread::argument = nullptr;
        FakeCreateThread::calls = 0;
        mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &FakeCreateThread::create);
    }
    // The game's action entries: mapping count at +4, hash at +0x128.
    void place_entry(std::size_t i, std::uint32_t mappings, config::ActionHash hash) {
        // Written with memcpy because the entries are plain bytes here. For entry 2 the count
        // lands at 704 + 4 = 708 and the hash at 704 + 0x128 = 1000.
        std::memcpy(entries.data() + 352 * i + 4, &mappings, 4);
        std::memcpy(entries.data() + 352 * i + 0x128, &hash, 4);
    }
    void place_table(std::uint32_t count, std::uint64_t array) {
        // The game image holds the number of entries and, right behind it, the pointer to the
        // entry array. start_name_scan gets the image's base and finds both from there.
        h.image->place<std::uint32_t>(0xAB77BD4, count);
        h.image->place<std::uint64_t>(0xAB77BD8, array);
    }
    std::uint64_t entries_at() const { return reinterpret_cast<std::uint64_t>(entries.data()); }
};

TEST_F(NameScanStart, the_request_marks_the_actions_that_the_game_maps_and_the_thread_gets_it) {
    place_entry(0, 1, 0x1111);
    place_entry(1, 0, 0x2222);  // no mapping
    place_entry(2, 2, 0x3333);
    place_table(3, entries_at());
    NAME_SCAN_RUNNING.store(1);
    // The order differs from that of the entries, so the marks must come from matching hashes, not
    // positions. 0x2222 has an entry with no mapping and 0x4444 has no entry at all; both end up
    // as 0.
    const config::ActionHash table[] = {0x3333, 0x2222, 0x1111, 0x4444};

    EXPECT_EQ(start_name_scan(h.image->base(), table).view(), "started (marlinox-names-*.txt when done)");
    ASSERT_NE(FakeCreateThread::body, nullptr);
    // Valid until the body is called below, since the body takes the request over. All checks on
    // it have to come first.
    auto* request = static_cast<NameScanRequest*>(FakeCreateThread::argument);
    EXPECT_EQ(std::vector<config::ActionHash>(request->action_hashes.begin(), request->action_hashes.end()),
              (std::vector<config::ActionHash>{0x3333, 0x2222, 0x1111, 0x4444}));
    EXPECT_EQ(std::vector<std::uint8_t>(request->mapped.begin(), request->mapped.end()),
              (std::vector<std::uint8_t>{1, 0, 1, 0}));
    EXPECT_EQ(request->number, 1u);
    EXPECT_EQ(NAME_SCAN_RUNNING.load(), 1u) << "the thread clears it";
    // On Windows, closing a thread's handle does not stop the thread, so the starter needn't keep
    // it.
    EXPECT_NE(std::find(h.win.closed.begin(), h.win.closed.end(), 0x7EAD), h.win.closed.end())
        << "the thread's handle is closed at once";

    EXPECT_EQ(FakeCreateThread::body(FakeCreateThread::argument), 0u);  // as the thread would
    EXPECT_TRUE(h.has_file("marlinox-names-1.txt"));
    EXPECT_EQ(NAME_SCAN_RUNNING.load(), 0u);
}

// The entry itself is good and would mark 0x1111 as mapped. Each case spoils either the count or
// the array address, and the scan must still start, with the mark at 0.
TEST_F(NameScanStart, without_a_valid_game_table_no_action_counts_as_mapped) {
    place_entry(0, 1, 0x1111);
    struct Case {
        const char* what;
        std::uint32_t count;
        std::uint64_t array;
    };
    const Case cases[] = {
        {"no entries", 0, entries_at()},
        {"too many entries", 100000, entries_at()},
        {"an array off its alignment", 1, entries_at() + 2},
        {"an array below 0x10000", 1, 0x8000},
        {"an array past user space", 1, std::uint64_t{1} << 47},
    };
    const config::ActionHash table[] = {0x1111};
    for (const Case& c : cases) {
        place_table(c.count, c.array);
        NAME_SCAN_RUNNING.store(1);
        EXPECT_EQ(start_name_scan(h.image->base(), table).view(), "started (marlinox-names-*.txt when done)");
        auto* request = static_cast<NameScanRequest*>(FakeCreateThread::argument);
        EXPECT_EQ(request->mapped[0], 0u) << c.what;
        // Running the body hands the request over and clears the flag before the next case.
        FakeCreateThread::body(request);
    }
}

TEST_F(NameScanStart, a_failed_entry_hash_read_counts_as_hash_0) {
    place_entry(0, 1, 0x1111);
    place_table(1, entries_at());
    // Covers just the 4 bytes of the hash; the mapping count at +4 can still be read. The entry
    // thus appears as hash 0 with one mapping, which marks the table's 0 and not 0x1111.
    h.game.unreadable = {{entries_at() + 0x128, entries_at() + 0x12C}};
    const config::ActionHash table[] = {0x1111, 0};
    NAME_SCAN_RUNNING.store(1);
    (void)start_name_scan(h.image->base(), table);
    auto* request = static_cast<NameScanRequest*>(FakeCreateThread::argument);
    EXPECT_EQ(std::vector<std::uint8_t>(request->mapped.begin(), request->mapped.end()),
              (std::vector<std::uint8_t>{0, 1}));
    FakeCreateThread::body(request);
}

TEST_F(NameScanStart, a_thread_that_cannot_be_created_clears_the_flag_and_keeps_its_number_used) {
    const config::ActionHash table[] = {0x1111};
    // The first round has CreateThread return null, the second has no CreateThread at all. Both
    // must give the same answer and leave the flag clear, so that a later scan is possible.
    for (bool missing : {false, true}) {
        if (missing) mx::testing::FakeWindows::unset(THREAD_CELLS.create_thread);
        FakeCreateThread::fails = true;
        NAME_SCAN_RUNNING.store(1);
        EXPECT_EQ(start_name_scan(h.image->base(), table).view(), "not started (no thread)");
        EXPECT_EQ(NAME_SCAN_RUNNING.load(), 0u);
    }
    // Each failed start used up a number, so the successful one below writes file 3. The fake was
    // called once, as the second round had nothing to call.
    EXPECT_EQ(NAME_SCAN_COUNT.load(), 2u);
    EXPECT_EQ(FakeCreateThread::calls, 1);

    mx::testing::FakeWindows::set(THREAD_CELLS.create_thread, &FakeCreateThread::create);
    FakeCreateThread::fails = false;
    NAME_SCAN_RUNNING.store(1);
    EXPECT_EQ(start_name_scan(h.image->base(), table).view(), "started (marlinox-names-*.txt when done)");
    FakeCreateThread::body(FakeCreateThread::argument);
    EXPECT_TRUE(h.has_file("marlinox-names-3.txt"));
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang is asked through __has_feature, in a nested #if because a preprocessor without it could
// not parse the call. The __SANITIZE_ADDRESS__ check below covers GCC.
#define MX_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define MX_UNDER_ASAN 1
#endif

// The sanitizer's shadow memory is terabytes of readable zeros: the walk of
// the whole process is left to the plain build.
#if !defined(MX_UNDER_ASAN)
// The real walk over this whole process, through the native host's
// VirtualQuery: one planted name low in the address space is counted once,
// though the scan's chunk buffer and its map of names lie above it; every name
// of the runtime's own action table is found.
TEST_F(NameScan, a_walk_of_this_process_finds_a_name_once_and_the_runtimes_own_table) {
    void* low = mmap(reinterpret_cast<void*>(0x10000000), 0x10000, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    // MAP_FIXED_NOREPLACE fails when the range is taken, but a kernel that doesn't know the flag
    // treats the address as a hint and may map elsewhere. Hence the second comparison.
    if (low == MAP_FAILED || low != reinterpret_cast<void*>(0x10000000)) GTEST_SKIP() << "no room low in memory";
    // The name stands nowhere else in this process: its fixed part is written
    // backwards and read through a volatile pointer (so the compiler cannot
    // fold the reversal into a forward copy among the program's constants),
    // and its tail is drawn afresh on every run, letter by letter straight
    // into the page, so no copy an earlier test (or an earlier run of this
    // one) left in the heap can be counted with it.
    static const char reversed[] = "_REGNAEL_DETNALP_TSET_TUPNI";
    // The size without the terminator, 27. With the 24 drawn letters the name has 51 characters,
    // 45 of them after the prefix, which is within the limit of 73.
    constexpr std::size_t FIXED = sizeof reversed - 1, DRAWN = 24;
    const volatile char* text = reversed;
    auto* planted = static_cast<char*>(low) + 0x100;
    for (std::size_t i = 0; i < FIXED; ++i) planted[i] = text[FIXED - 1 - i];
    std::random_device draw;
    for (std::size_t i = 0; i < DRAWN; ++i) planted[FIXED + i] = static_cast<char>('A' + draw() % 26);
    mx::testing::FakeWindows::set(RequiredFn::VirtualQuery, &native::native_virtual_query);
    // The recording hook would append to `reads` for every chunk of the process, and so change the
    // heap while it is being walked.
    h.game.after_read = nullptr;

    std::vector<config::ActionHash> hashes;
    for (config::ActionIndex i = 0; i < config::ACTION_COUNT; ++i) hashes.push_back(*config::lookup_action_hash(i));
    NAME_SCAN_RUNNING.store(1);
    scan_input_names(make_request(hashes, std::vector<std::uint8_t>(hashes.size(), 0), 1));
    const std::vector<std::string> lines = testing::text_lines(h.file("marlinox-names-1.txt"));
    // This copy is made after the scan, so it can't be counted, and before munmap, because it
    // reads from the page.
    const std::string name(planted, FIXED + DRAWN);
    munmap(low, 0x10000);

    std::size_t planted_lines = 0;
    bool without_names = false;
    std::vector<config::ActionIndex> unnamed_rows;
    for (const std::string& line : lines) {
        // Rows in the first section begin with "0x" as well, so rows are collected only from this
        // heading on.
        if (line.rfind("== actions still without a name", 0) == 0) without_names = true;
        if (line.rfind(name + " ", 0) == 0) {
            ++planted_lines;
            // The count is what follows the last space of the line, as in "  x1".
            EXPECT_EQ(line.substr(line.rfind(' ')), " x1") << line;
        }
        if (without_names && line.rfind("0x", 0) == 0)
            unnamed_rows.push_back(static_cast<config::ActionIndex>(std::stoul(line.substr(0, 5), nullptr, 16)));
    }
    EXPECT_EQ(planted_lines, 1u);
    // A name that starts with '#' marks a row without a real name, which may stay unfound. The
    // text of any other row is in this process's memory, so the walk must have met it.
    for (config::ActionIndex i : unnamed_rows)
        EXPECT_EQ(config::lookup_action_name(i).view()[0], '#') << "a named row of the table not found: " << i;
}
#endif

}  // namespace
}  // namespace mx::controls
