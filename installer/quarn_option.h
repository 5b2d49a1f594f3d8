// The user's QUARN choice as the `quarn` option of marlinox.ini.
#pragma once

#include <string>
#include <string_view>

namespace mx::installer {

// The text with its `quarn` line set to "quarn = on" / "quarn = off": the last
// such line of an options section is replaced, else a line goes right below
// the first options header, else "[options]" and the line open the text (or
// close it, when a key line stands before the first header: on top, it would
// become an option). The options section is recognised as the runtime
// recognises it (installer/ini_options.h). Every other
// line and a leading byte-order mark stay; every line ends with the text's
// line end (CRLF when it holds one, else LF).
std::string set_quarn_option(std::string_view text, bool on);

}  // namespace mx::installer
