// Stands in for the system-font module until it is built; delete this file
// when installer/fonts.cpp defines load_system_fonts.
#include "installer/fonts.h"

namespace mx::installer {

Expected<FontSet, std::string> load_system_fonts() {
    return std::string("this installer is built without its system-font module");
}

}  // namespace mx::installer
