#include "controls/game/mapping_lookup.h"

#include <atomic>

#include "controls/game/code_checks.h"
#include "host/game/game_image.h"

namespace mx::controls {
namespace {

enum Verdict : std::uint8_t { UNCHECKED = 0, MATCHES = 1, DIFFERS = 2 };

// The image the verdict is about; the frame thread is the only writer, the
// atomics only keep a reader on another thread from seeing a torn word.
constinit std::atomic<std::uint64_t> checked_base{0};
constinit std::atomic<std::uint8_t> verdict{UNCHECKED};

}  // namespace

MappingLookupFn game_mapping_lookup(std::uint64_t game_base) {
    if (game_base == 0) return nullptr;
    if (checked_base.load(std::memory_order_relaxed) != game_base ||
        verdict.load(std::memory_order_relaxed) == UNCHECKED) {
        bool ok = game_code_matches(game_base, ACTION_LOOKUP_RVA);
        verdict.store(ok ? MATCHES : DIFFERS, std::memory_order_relaxed);
        checked_base.store(game_base, std::memory_order_relaxed);
    }
    if (verdict.load(std::memory_order_relaxed) != MATCHES) return nullptr;
    return game_function<MappingLookupFn>(game_base, ACTION_LOOKUP_RVA);
}

bool mapping_lookup_refused() { return verdict.load(std::memory_order_relaxed) == DIFFERS; }

void reset_mapping_lookup_check_for_test() {
    verdict.store(UNCHECKED, std::memory_order_relaxed);
    checked_base.store(0, std::memory_order_relaxed);
}

}  // namespace mx::controls
