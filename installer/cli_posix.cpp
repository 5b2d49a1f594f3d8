/*
 * Prints lines through the C streams; attaching a console does nothing here because the process
 * already has its inherited streams.
 */
#include <cstdio>

#include "installer/cli.h"

namespace mx::installer {

namespace {

void print_line(std::FILE* stream, std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stream);
    std::fputc('\n', stream);
    // Flushed per line, so output stays in order when both streams share one destination.
    std::fflush(stream);
}

}  // namespace

void attach_parent_console() {}

void print_stdout_line(std::string_view line) { print_line(stdout, line); }
void print_stderr_line(std::string_view line) { print_line(stderr, line); }

}  // namespace mx::installer
