/*
 * Posts a text to the game's feed after a row of tests, each of which ends the call before the
 * post: the code of both functions, the feed pointer, its ready word and the gate's answer.
 */
#include "controls/game/toast.h"

#include "base/format.h"
#include "base/string.h"
#include "controls/game/code_checks.h"
#include "host/game/game_memory.h"
#include "host/game/supported_build.h"

namespace mx::controls {
namespace {

using GateFn = std::uint64_t(__attribute__((ms_abi)) *)(std::uint64_t feed, std::uint32_t channel,
                                                        std::uint32_t kind);
using PostFn = void(__attribute__((ms_abi)) *)(std::uint64_t feed, float seconds, const char* text);

}  // namespace

Result<bool> show_toast(std::uint64_t game_base, std::string_view text) {
    // Both functions are compared up front, so a mismatch in the second is found before the first
    // has been called.
    for (std::uint32_t rva : {TOAST_GATE_RVA, TOAST_POST_RVA})
        if (!game_code_matches(game_base, rva))
            return Error(format("game function {:#x} is not as expected", supported_build::PREFERRED_BASE + rva));

    // Before the world has loaded there is no feed yet.
    const std::uint64_t feed = read_game_pointer(game_base + TOAST_FEED_RVA);
    if (!feed) return false;
    std::uint64_t ready = 0;
    if (!read_game_memory(feed + TOAST_FEED_READY_OFFSET, &ready, sizeof ready) || ready <= 0xFFFF) return false;

    auto gate = reinterpret_cast<GateFn>(game_base + TOAST_GATE_RVA);
    // Only the low byte is the answer: 0x100 counts as a refusal.
    if ((gate(feed, TOAST_CHANNEL, TOAST_KIND) & 0xFF) == 0) return false;

    // The game takes a C string: an inner NUL would cut the text short.
    String copy;
    copy.reserve(text.size());
    // Copies the runs between NULs: for "a", NUL, "b" it appends "a", goes on at 2, appends "b"
    // and ends at 4.
    for (std::size_t at = 0; at < text.size();) {
        std::size_t nul = text.find('\0', at);
        std::size_t end = nul == std::string_view::npos ? text.size() : nul;
        copy.append(text.substr(at, end - at));
        at = end + 1;
    }
    auto post = reinterpret_cast<PostFn>(game_base + TOAST_POST_RVA);
    post(feed, TOAST_SECONDS, copy.c_str());
    return true;
}

}  // namespace mx::controls
