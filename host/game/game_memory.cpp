#include "host/game/game_memory.h"

#include "host/game/guarded_copy.h"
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

}  // namespace

bool read_game_memory(std::uint64_t address, void* buffer, std::size_t length) {
    if (length == 0 || address < LOWEST_GAME_ADDRESS || address > HIGHEST_GAME_ADDRESS) return false;
    if (exception_handler_installed() && !native_host_active())
        return mx_guarded_copy(buffer, reinterpret_cast<const void*>(address), length);
    return read_through_the_system(address, buffer, length);
}

}  // namespace mx
