// The default marlinox.ini texts the bindings merge works against: those of
// earlier releases (a user's file does not say which release wrote it) and
// this release's own.
#pragma once

#include <span>
#include <string_view>

namespace mx::installer {

struct DefaultsVersion {
    std::string_view name;  // "NNN-xxxxxxx.ini": sequence number and short commit
    std::string_view text;  // the whole default file as that release shipped it, CRLF
};

// Earlier releases' defaults, oldest first. Empty in this tree: the old texts
// are release data that are not here, so every merge takes this release's
// defaults as its base.
std::span<const DefaultsVersion> past_defaults();

// This release's default marlinox.ini, CRLF line ends.
std::string_view current_default_ini();

}  // namespace mx::installer
