/*
 * Defines the shared cell groups and lets tests unbind them. The cells start constant-initialized
 * with address 0, so they are usable before any dynamic initializer runs.
 */
#include "host/win/win_cells.h"

namespace mx {

constinit FileCells FILE_CELLS;
constinit UserCells USER_CELLS;
constinit MemoryReadCells MEMORY_READ_CELLS;
constinit ThreadCells THREAD_CELLS;

void reset_wrapper_cells_for_test() {
    // The list is written by hand: a cell added to one of the groups must be added here too, or an
    // address bound in one test would stay for the next.
    LazyWinFn* cells[] = {
        &FILE_CELLS.delete_file,
        &FILE_CELLS.move_file_ex,
        &FILE_CELLS.flush_file_buffers,
        &FILE_CELLS.get_command_line,
        &FILE_CELLS.get_current_directory,
        &FILE_CELLS.get_environment_variable,
        &FILE_CELLS.get_module_file_name,
        &USER_CELLS.set_cursor,
        &USER_CELLS.clip_cursor,
        &USER_CELLS.show_cursor,
        &USER_CELLS.load_cursor,
        &USER_CELLS.get_cursor_pos,
        &USER_CELLS.set_cursor_pos,
        &USER_CELLS.get_client_rect,
        &USER_CELLS.get_clip_cursor,
        &USER_CELLS.get_cursor_info,
        &USER_CELLS.client_to_screen,
        &USER_CELLS.set_thread_dpi_awareness_context,
        &USER_CELLS.is_iconic,
        &USER_CELLS.get_foreground_window,
        &USER_CELLS.get_async_key_state,
        &MEMORY_READ_CELLS.get_current_process,
        &MEMORY_READ_CELLS.read_process_memory,
        &THREAD_CELLS.create_thread,
        &THREAD_CELLS.sleep,
    };
    // Zero means "look up again", so this drops real addresses, fakes stored by tests and the
    // native host's "known missing" mark alike.
    for (LazyWinFn* cell : cells) cell->address.store(0, std::memory_order_relaxed);
}

}  // namespace mx
