#pragma once
// The developer files (the F11 dump, the name scan's report): a list of lines
// written whole into the game folder, replacing any file of the same name.
// write_dev_file is called from any thread and keeps no state.

#include <span>
#include <string_view>

#include "base/string.h"
#include "host/process/file_writer.h"

namespace mx::controls {

// The lines joined by "\n" with one more "\n" at the end (no byte-order mark,
// no "\r"), written through a temporary file into the game folder, or as the
// bare name when no folder was found. True when the file was written.
bool write_dev_file(std::string_view file_name, std::span<const String> lines);

// The same file handed to the file writer, for the frame thread (which
// never waits on the disk); the ticket tells what became of it.
WriteTicket hand_dev_file(std::string_view file_name, std::span<const String> lines);

}  // namespace mx::controls
