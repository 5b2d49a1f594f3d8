/*
 * Joins a list of lines into one text and puts it in the game folder under the given name, either
 * at once with the result returned or through the file writer with a ticket. Both ways share the
 * same joining, so the content is equal.
 */
#include "controls/diagnostics/dev_file.h"

#include "host/process/files.h"
#include "host/process/game_folder.h"
#include "host/process/paths.h"

namespace mx::controls {

namespace {

String joined(std::span<const String> lines) {
    std::size_t size = lines.size();
    for (const String& line : lines) size += line.size();
    String text;
    text.reserve(size);
    for (const String& line : lines) {
        text.append(line.view());
        text.push_back('\n');
    }
    // An empty list still makes one "\n", so the text is never empty.
    if (lines.empty()) text.push_back('\n');
    return text;
}

}  // namespace

bool write_dev_file(std::string_view file_name, std::span<const String> lines) {
    const String text = joined(lines);
    const WidePath path = join_wide_path(find_game_folder(), file_name);
    return write_file_atomic(path.c_str(), std::span<const char>(text.data(), text.size()));
}

WriteTicket hand_dev_file(std::string_view file_name, std::span<const String> lines) {
    String text = joined(lines);
    const WidePath path = join_wide_path(find_game_folder(), file_name);
    return hand_write({nullptr, path.c_str(), false, false}, text);
}

}  // namespace mx::controls
