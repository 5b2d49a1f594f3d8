#pragma once
// Reading marlinox.ini's [options] section the way the runtime reads it, so
// that what the installer reports is what the game will do, and so that the
// installer's own edit of the `quarn` line lands where it is read:
// - one leading byte-order mark is dropped before the text is parsed;
// - a line ends at LF (a CR before it goes with the trimming); everything
//   from its first "#" is a comment; the rest is trimmed of Unicode white space;
// - a header is a trimmed line of at least two bytes that begins with "[" and
//   ends with "]"; its name is the text between the brackets up to the first
//   ":", trimmed. Only the name "options", exactly, opens the options section
//   ("[ options ]" and "[options : x]" do; "[Options]" and "[options" do not);
//   a line that is no header leaves the section as it was;
// - a key line is split at its first "="; keys are matched exactly, values
//   trimmed and ASCII lower-cased; a line without "=" changes nothing.
// The text is taken as bytes: invalid UTF-8 stays in place, as the runtime's
// replacement characters would.
// Trimming is trim_white_space of ini_model.h.

#include <optional>
#include <string_view>

namespace mx::installer {

// The text after one leading UTF-8 byte-order mark (a second one stays, as
// part of the first line).
std::string_view drop_byte_order_mark(std::string_view text);

// The value of the last good `quarn` line ("on" or "off") in an options
// section; none when no line sets it (the runtime's default is off).
std::optional<bool> read_quarn_option(std::string_view ini_text);

// The section name of a header line (comment and white space allowed around
// it), or none when the line is no header.
std::optional<std::string_view> section_header_name(std::string_view line);
// A header line that opens the options section.
bool is_options_header(std::string_view line);

// A key line: the line without its comment, trimmed, split at its first "=",
// key and value trimmed; none for a line without "=". A header that holds an
// "=" gives one too: ask section_header_name first.
struct OptionLine {
    std::string_view key;
    std::string_view value;
};
std::optional<OptionLine> option_line(std::string_view line);

}  // namespace mx::installer
