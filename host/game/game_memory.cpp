#include "host/game/game_memory.h"

#include <atomic>

#include "host/game/guarded_copy.h"
#include "host/native/memory.h"
#include "host/native/native_host.h"
#include "host/win/win_api.h"
#include "host/win/win_cells.h"
#include "host/game/write_watch.h"

namespace mx {
namespace {

// The system performs the read. Under Wine this costs a hundred
// microseconds and reports success for pages that cannot be read, so it is
// only the path for when the runtime's handler could not be registered, and
// under the native host, where it is the host's self-read.
bool read_through_the_system(std::uint64_t address, void* buffer, std::size_t length) {
    auto current_process = bound<win::GetCurrentProcessFn>(MEMORY_READ_CELLS.get_current_process);
    auto read = bound<win::ReadProcessMemoryFn>(MEMORY_READ_CELLS.read_process_memory);
    if (current_process == nullptr || read == nullptr) return false;
    std::size_t done = 0;
    return read(current_process(), reinterpret_cast<const void*>(address), buffer, length, &done) != 0 &&
           done == length;
}

constinit std::atomic<std::uint32_t> g_tally_owners{0};
constinit std::atomic<std::uint64_t> g_tally{0};
constinit std::atomic<std::uint64_t> g_failed_tally{0};

bool valid_block(std::uint64_t address, std::size_t length) {
    return length != 0 && address >= LOWEST_GAME_ADDRESS && address <= HIGHEST_GAME_ADDRESS;
}

void count_reads(std::uint64_t n) {
    if (g_tally_owners.load(std::memory_order_relaxed) != 0) g_tally.fetch_add(n, std::memory_order_relaxed);
}

bool count_failure(bool ok) {
    if (!ok && g_tally_owners.load(std::memory_order_relaxed) != 0)
        g_failed_tally.fetch_add(1, std::memory_order_relaxed);
    return ok;
}

}  // namespace

bool read_game_memory(std::uint64_t address, void* buffer, std::size_t length) {
    if (!valid_block(address, length)) return false;
    count_reads(1);
    if (exception_handler_installed() && !native_host_active())
        return count_failure(mx_guarded_copy(buffer, reinterpret_cast<const void*>(address), length));
    return count_failure(read_through_the_system(address, buffer, length));
}

void read_game_blocks(ReadBlock* blocks, std::size_t count) {
    if (!native_host_active()) {
        for (std::size_t i = 0; i < count; ++i)
            blocks[i].ok = read_game_memory(blocks[i].address, blocks[i].buffer, blocks[i].length);
        return;
    }
    // Runs of valid blocks go to the host's self-read together.
    std::size_t i = 0;
    while (i < count) {
        if (!valid_block(blocks[i].address, blocks[i].length)) {
            blocks[i++].ok = false;
            continue;
        }
        std::size_t end = i + 1;
        while (end < count && valid_block(blocks[end].address, blocks[end].length)) ++end;
        count_reads(end - i);
        native::read_own_blocks(blocks + i, end - i);
        for (std::size_t k = i; k < end; ++k) (void)count_failure(blocks[k].ok);
        i = end;
    }
}

void arm_read_tally(bool on) {
    if (on)
        g_tally_owners.fetch_add(1, std::memory_order_relaxed);
    else
        g_tally_owners.fetch_sub(1, std::memory_order_relaxed);
}

std::uint64_t read_tally() { return g_tally.load(std::memory_order_relaxed); }
std::uint64_t failed_read_tally() { return g_failed_tally.load(std::memory_order_relaxed); }

}  // namespace mx
