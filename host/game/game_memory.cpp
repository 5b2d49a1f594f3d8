#include "host/game/game_memory.h"

#include "host/win/win_api.h"
#include "host/win/win_cells.h"

namespace mx {

bool read_game_memory(std::uint64_t address, void* buffer, std::size_t length) {
    if (length == 0 || address < LOWEST_GAME_ADDRESS || address > HIGHEST_GAME_ADDRESS) return false;
    auto current_process = bound<win::GetCurrentProcessFn>(MEMORY_READ_CELLS.get_current_process);
    auto read = bound<win::ReadProcessMemoryFn>(MEMORY_READ_CELLS.read_process_memory);
    if (current_process == nullptr || read == nullptr) return false;
    std::size_t done = 0;
    return read(current_process(), reinterpret_cast<const void*>(address), buffer, length, &done) != 0 &&
           done == length;
}

}  // namespace mx
