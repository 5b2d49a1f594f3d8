#pragma once
// Lookups made once per load instead of linear searches: an open-addressing
// table from a 64-bit key (a name's hash, or an exact key) to an entry
// number, and the name hashes it is used with.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/text.h"
#include "base/vec.h"

namespace mx::config {

inline constexpr std::uint64_t mix_hash(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

inline constexpr std::uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001B3ull;

inline std::uint64_t hash_name(std::string_view name) {
    std::uint64_t h = FNV_OFFSET;
    for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * FNV_PRIME;
    return mix_hash(h);
}

// Group names match under ASCII case folding, so they hash folded.
inline std::uint64_t hash_folded_name(std::string_view name) {
    std::uint64_t h = FNV_OFFSET;
    for (char c : name) h = (h ^ static_cast<std::uint8_t>(to_ascii_lower(c))) * FNV_PRIME;
    return mix_hash(h);
}

// Open-addressing table from a 64-bit key to an entry number. For names the
// key is the name's hash and the caller's `same` tells entries with equal
// hashes apart; for exact keys `same` is always true.
class IndexTable {
public:
    template <class Same>
    std::optional<std::uint32_t> find(std::uint64_t key, Same same) const {
        if (slots_.empty()) return std::nullopt;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = mix_hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.entry_plus_one == 0) return std::nullopt;
            if (slot.key == key && same(slot.entry_plus_one - 1)) return slot.entry_plus_one - 1;
        }
    }

    // The caller has made sure that no entry for the key is there yet.
    void insert(std::uint64_t key, std::uint32_t entry) {
        if ((used_ + 1) * 2 > slots_.size()) grow();
        place(key, entry + 1);
        ++used_;
    }

private:
    struct Slot {
        std::uint64_t key = 0;
        std::uint32_t entry_plus_one = 0;  // 0: free
    };

    void place(std::uint64_t key, std::uint32_t entry_plus_one) {
        std::size_t mask = slots_.size() - 1;
        std::size_t i = mix_hash(key) & mask;
        while (slots_[i].entry_plus_one != 0) i = (i + 1) & mask;
        slots_[i] = Slot{key, entry_plus_one};
    }

    void grow() {
        Vec<Slot> old = std::move(slots_);
        slots_ = Vec<Slot>();
        slots_.resize(old.size() < 16 ? 32 : old.size() * 2);
        for (const Slot& slot : old)
            if (slot.entry_plus_one != 0) place(slot.key, slot.entry_plus_one);
    }

    Vec<Slot> slots_;  // a power of two long, at most half used
    std::size_t used_ = 0;
};

}  // namespace mx::config
