#pragma once
// A scenario's look-up of a function the DLL in the loader's place exports.

#include <windows.h>

#include <string>

#include "standin/game/scenario.h"

namespace mx::standin {

template <class Fn>
bool find(Expect& expect, HMODULE dll, const char* name, Fn& out) {
    out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
    return expect.that(out != nullptr, std::string("the runtime exports ") + name);
}

}  // namespace mx::standin
