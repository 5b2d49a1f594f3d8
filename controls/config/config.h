#pragma once
// The configuration that marlinox.ini is read into (the records are in
// model.h) and the small queries over it that several rooms share. All of
// them are pure and safe on any thread over a Config no one is changing.

#include <span>
#include <string_view>

#include "base/string.h"
#include "controls/config/keys.h"
#include "controls/config/model.h"
#include "controls/config/name.h"

namespace mx::config {

// Whether the list holds an entry equal to the text, byte for byte.
inline bool contains_name(std::span<const Name> names, std::string_view text) {
    for (const Name& name : names)
        if (name.view() == text) return true;
    return false;
}
inline bool contains_name(std::span<const String> names, std::string_view text) {
    for (const String& name : names)
        if (name.view() == text) return true;
    return false;
}

// True when some native binding on the key has an action that is not a
// SNIPER_ZOOM_ one: the key carries more than scope zoom. Callers that want
// "every native binding on the key is a zoom" write the negation.
inline bool has_native_binding(std::span<const NativeBinding> native_bindings, KeyCode key) {
    for (const NativeBinding& b : native_bindings)
        if (b.key == key && !b.action.view().starts_with("SNIPER_ZOOM_")) return true;
    return false;
}

// The first native binding of the action (compared byte for byte), or null.
inline const NativeBinding* find_native_binding(std::span<const NativeBinding> native_bindings,
                                                std::string_view action) {
    for (const NativeBinding& b : native_bindings)
        if (b.action.view() == action) return &b;
    return nullptr;
}

}  // namespace mx::config
