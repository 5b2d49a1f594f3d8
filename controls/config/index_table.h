#pragma once
// A small open-addressing table from a name's hash to an entry number, and
// the name hash it is keyed by: what the parser finds its groups and
// sections through while it reads, and what the loaded sections keep to be
// found by name at run time.

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>

#include "base/panic.h"
#include "base/vec.h"

namespace mx::config {

constexpr std::uint64_t mix_bits(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

inline constexpr std::uint64_t FNV_OFFSET = 0xCBF29CE484222325ull;
inline constexpr std::uint64_t FNV_PRIME = 0x100000001B3ull;

// Byte for byte, as section names compare.
inline std::uint64_t hash_name(std::string_view name) {
    std::uint64_t h = FNV_OFFSET;
    for (char c : name) h = (h ^ static_cast<std::uint8_t>(c)) * FNV_PRIME;
    return mix_bits(h);
}

// Keyed by a hash: the caller's `same` tells entries with equal hashes apart,
// and `hash_of` gives an entry's hash back when the table grows. A slot is
// the entry's number and, in its top bits, a piece of its hash, which spares
// the caller's comparison for nearly every entry met on the way; a table
// made with reserve() for its entries costs about five bytes each.
// (`ENTRY_BITS` is there for the tests: 24 bits hold the entries of any text
// below 64 MB, and a larger one makes the slots whole numbers.)
template <unsigned ENTRY_BITS = 24>
class BasicIndexTable {
public:
    // Room for `entries` without growing, at three quarters used; before the
    // first insert.
    void reserve(std::size_t entries) {
        MX_ASSERT(used_ == 0);
        slots_.clear();
        slots_.resize(entries + entries / 3 + 1, 0);
    }

    template <class Same>
    std::optional<std::uint32_t> find(std::uint64_t key, Same same) const {
        if (slots_.empty()) return std::nullopt;
        const std::uint32_t tag = tag_of(key);
        for (std::size_t i = home(key);; i = next(i)) {
            const std::uint32_t slot = slots_[i];
            if (slot == 0) return std::nullopt;
            if (tags_ && (slot & ~ENTRY_MASK) != tag) continue;
            const std::uint32_t entry = entry_of(slot);
            if (same(entry)) return entry;
        }
    }

    // The caller has made sure that no entry for the key is there yet.
    template <class HashOf>
    void insert(std::uint64_t key, std::uint32_t entry, HashOf hash_of) {
        if (tags_ && entry >= ENTRY_MASK) {
            // More entries than the slot's number bits hold (a text of tens
            // of megabytes): the slots keep whole numbers from here on.
            tags_ = false;
            rebuild(slots_.size(), hash_of, true);
        }
        if ((used_ + 1) * 4 > slots_.size() * 3) rebuild(slots_.size() < 16 ? 32 : slots_.size() * 2, hash_of, false);
        place(key, entry);
        ++used_;
    }

private:
    // The low bits hold the entry plus one, the others the tag.
    static constexpr std::uint32_t ENTRY_MASK = (std::uint32_t{1} << ENTRY_BITS) - 1;

    std::uint32_t tag_of(std::uint64_t key) const { return tags_ ? static_cast<std::uint32_t>(key) & ~ENTRY_MASK : 0; }
    std::uint32_t entry_of(std::uint32_t slot) const { return (tags_ ? slot & ENTRY_MASK : slot) - 1; }

    // Any length: the home slot scales the hash's high half to it.
    std::size_t home(std::uint64_t key) const { return static_cast<std::size_t>(((key >> 32) * slots_.size()) >> 32); }
    std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }

    void place(std::uint64_t key, std::uint32_t entry) {
        std::size_t i = home(key);
        while (slots_[i] != 0) i = next(i);
        slots_[i] = (entry + 1) | tag_of(key);
    }

    // `untagged`: the old slots still carry tags that the new ones drop.
    template <class HashOf>
    void rebuild(std::size_t size, HashOf hash_of, bool untagged) {
        Vec<std::uint32_t> old = std::move(slots_);
        slots_ = Vec<std::uint32_t>();
        slots_.resize(size, 0);
        for (std::uint32_t slot : old) {
            if (slot == 0) continue;
            const std::uint32_t entry = (untagged || tags_ ? slot & ENTRY_MASK : slot) - 1;
            place(hash_of(entry), entry);
        }
    }

    Vec<std::uint32_t> slots_;  // 0 free; at most three quarters used
    std::size_t used_ = 0;
    bool tags_ = true;
};

using IndexTable = BasicIndexTable<>;

}  // namespace mx::config
