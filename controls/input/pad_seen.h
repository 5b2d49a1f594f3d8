#pragma once
// Real pad input seen by the pad-reader redirects since the key sampling last
// took it. The redirects' own record carries this word once they publish
// into it; until then it lives here, and tests set it.

#include <atomic>
#include <cstdint>

namespace mx::controls {

extern constinit std::atomic<std::uint32_t> pad_seen_word;

// This step's pad evidence; the word starts again from 0.
inline std::uint32_t take_pad_seen() { return pad_seen_word.exchange(0, std::memory_order_acq_rel); }

}  // namespace mx::controls
