#pragma once
// The game's action table as the prompt paths ask it, by hash and by index,
// many times a frame: a search of the table's text costs a microsecond or
// more and a name it answers is a copy. Each answer is remembered the first
// time it is asked for, for the life of the process, so later prompts read
// it without a search or an allocation. Readers take no lock; an answer
// being remembered by another thread just misses and is searched again.

#include <cstdint>
#include <optional>
#include <string_view>

#include "controls/config/actions.h"

namespace mx::keycaps {

// The name lookup_action_name_by_hash gave for the hash, once remembered.
std::optional<std::string_view> remembered_action_name(config::ActionHash hash);
// Remembers it (a busy or full memory leaves it to the next asker).
void remember_action_name(config::ActionHash hash, std::string_view name);

// What config::lookup_action_hash answers, remembered per index.
std::optional<config::ActionHash> action_hash_at(config::ActionIndex index);

void forget_action_names_for_test();

}  // namespace mx::keycaps
