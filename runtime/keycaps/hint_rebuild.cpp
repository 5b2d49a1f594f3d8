#include "runtime/keycaps/hint_rebuild.h"

#include "base/spin_lock.h"
#include "base/vec.h"
#include "controls/exchange/prompt_hints.h"
#include "runtime/keycaps/amount_keys.h"
#include "runtime/keycaps/reload.h"
#include "runtime/keycaps/tokens.h"

namespace mx::keycaps {

constinit std::atomic<std::uint64_t> dynamic_hints_ms{0};

namespace {

struct DynamicHint {
    std::uint64_t hint = 0;
    std::uint64_t signature = 0;
};

constinit SpinLock hint_rebuild_lock;
constinit FixedVec<DynamicHint, DYNAMIC_HINT_LIMIT> dynamic_hints;

// The tab actions (the hashed words are the same actions as the named ones).
constexpr std::string_view TAB_WORDS[] = {
    "INPUTHC_0xcbd5b26e",       "INPUTHC_0x110ad1d2",        "INPUTHC_0x56b16645",
    "INPUTHC_0xe4530f9e",       "INPUT_GAME_MENU_TAB_LEFT",  "INPUT_GAME_MENU_TAB_RIGHT",
    "INPUT_GAME_MENU_TAB_LEFT_ALT", "INPUT_GAME_MENU_TAB_RIGHT_ALT",
};
constexpr std::string_view ACCELERATE_WORDS[] = {
    "INPUTHC_0x5b9fd4e2", "INPUTHC_0xb9f544b0", "INPUT_VEH_ACCELERATE", "INPUT_VEH_CAR_ACCELERATE"};
// The game's amount-keys group token.
constexpr std::string_view AMOUNT_WORD = "INPUTHC_0x7f725989";

bool is_one_of(std::string_view word, std::span<const std::string_view> words) {
    for (std::string_view w : words)
        if (w == word) return true;
    return false;
}

// Whether the word shows a key that changes while the hint stays: the
// menu tabs, the car's accelerate key, the amount keys. The signature takes
// in what it shows.
bool shows_changing_key(std::string_view word, std::uint64_t& signature) {
    const std::uint32_t menu_hints = controls::PROMPT_HINTS.menu_hints.load(std::memory_order_relaxed);
    if (is_one_of(word, TAB_WORDS)) return (menu_hints & controls::MENU_HINT_TABS) != 0;
    if (is_one_of(word, ACCELERATE_WORDS)) {
        if (menu_hints < 4) return false;
        signature ^= (menu_hints >> controls::MENU_HINT_ACCELERATE_SHIFT) & 0xFFFFu;
        return true;
    }
    if (word == AMOUNT_WORD) {
        const IconPair pair = amount_screen_keys();
        if (pair.present == 0) return false;
        signature ^= static_cast<std::uint64_t>(pair.first | (pair.second << 16));
        return true;
    }
    return false;
}

// Whether the word shows a changing key now, and the signature with what it
// shows. For a while after a saved change of the settings every input word
// counts, signed with the number of re-reads: the game built its key cap
// from the old bindings, and each re-read rebuilds it once. That holds for
// the words that change anyway too (a tab hint shows while the menu tabs are
// live, the very time a save changes the tab keys).
bool dynamic_word(std::string_view word, std::uint64_t& signature, std::uint64_t now_ms) {
    if (word.empty()) return false;
    bool dynamic = shows_changing_key(word, signature);
    if (word.starts_with("INPUT") && keycap_settings_fresh(now_ms)) {
        signature ^= std::uint64_t{keycap_settings_reads.load(std::memory_order_acquire)} << 32;
        dynamic = true;
    }
    return dynamic;
}

std::size_t find_hint(std::uint64_t hint) {
    for (std::size_t i = 0; i < dynamic_hints.size(); ++i)
        if (dynamic_hints[i].hint == hint) return i;
    return dynamic_hints.size();
}

bool decide(std::uint64_t hint, bool dynamic, std::uint64_t signature, std::uint64_t now_ms) {
    const std::uint64_t last = dynamic_hints_ms.load(std::memory_order_relaxed);
    if ((now_ms > last ? now_ms - last : 0) >= DYNAMIC_HINT_TIMEOUT_MS) dynamic_hints.clear();
    const std::size_t at = find_hint(hint);
    if (dynamic) {
        dynamic_hints_ms.store(now_ms, std::memory_order_relaxed);
        if (at < dynamic_hints.size()) {
            if (dynamic_hints[at].signature == signature) return false;
            dynamic_hints[at].signature = signature;
            return true;
        }
        if (dynamic_hints.full()) dynamic_hints.clear();
        dynamic_hints.push_back({hint, signature});
        return true;
    }
    if (at == dynamic_hints.size()) return false;
    dynamic_hints[at] = dynamic_hints[dynamic_hints.size() - 1];
    dynamic_hints.pop_back();
    if (dynamic_hints.empty()) dynamic_hints_ms.store(0, std::memory_order_relaxed);
    return true;
}

}  // namespace

bool needs_hint_rebuild(std::uint64_t hint, std::string_view text, std::uint64_t signature, std::uint64_t now_ms) {
    const bool dynamic = dynamic_word(token_word(text), signature, now_ms);
    if (!hint_rebuild_lock.try_lock()) return false;
    const bool rebuild = decide(hint, dynamic, signature, now_ms);
    hint_rebuild_lock.unlock();
    return rebuild;
}

void reset_hint_rebuild_for_test() {
    SpinGuard guard(hint_rebuild_lock);
    dynamic_hints.clear();
    dynamic_hints_ms.store(0, std::memory_order_relaxed);
}

}  // namespace mx::keycaps
