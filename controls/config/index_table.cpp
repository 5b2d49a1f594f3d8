/*
 * Folds each source into one running value through mix_bits, then publishes the result once in
 * NAME_HASH_SEED for the process's name hashes.
 */
#include "controls/config/index_table.h"

#include "host/process/clock.h"

namespace mx::config {

std::uint64_t make_name_hash_seed() {
    int on_the_stack = 0;
    std::uint64_t h = reinterpret_cast<std::uintptr_t>(&on_the_stack);
#if defined(__x86_64__) || defined(__i386__)
    h = mix_bits(h ^ __builtin_ia32_rdtsc());
#endif
    h = mix_bits(h ^ reinterpret_cast<std::uintptr_t>(&NAME_HASH_SEED));
    h = mix_bits(h ^ reinterpret_cast<std::uintptr_t>(&make_name_hash_seed));
    h = mix_bits(h ^ now_us());
#if defined(__x86_64__) || defined(__i386__)
    h = mix_bits(h ^ __builtin_ia32_rdtsc());
#endif
    if (h == 0) h = 1;  // 0 is "not made yet"
    std::uint64_t seed = 0;
    // A failed exchange loads the winner's key into `seed`, so threads that race here all return
    // the same one.
    return NAME_HASH_SEED.compare_exchange_strong(seed, h, std::memory_order_relaxed) ? h : seed;
}

}  // namespace mx::config
