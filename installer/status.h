#pragma once
// The one line that sums up a game folder, and whether installing is offered
// there; the command line prints it after --status, the window shows it.

#include <string>

#include "installer/detect.h"

namespace mx::installer {

struct StatusLine {
    std::string line;
    bool can_install = false;
};

StatusLine describe_status(const FolderStatus& status);

}  // namespace mx::installer
