#pragma once
// Pages for the stand-in UI graph in a host test process.

#include "standin/ui_graph.h"

namespace mx::standin {

UiPages host_ui_pages();

}  // namespace mx::standin
