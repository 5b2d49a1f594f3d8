#pragma once
// A small open-addressing table from a name's hash to an entry number, and
// the name hash it is keyed by: what the parser finds its groups and
// sections through while it reads, and what the loaded sections keep to be
// found by name at run time.

#include <atomic>
#include <bit>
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

// The name hash's key, made on the first hash of the process (0 until then).
inline constinit std::atomic<std::uint64_t> NAME_HASH_SEED{0};

// Makes the key from what the process has at hand (the time-stamp counter,
// addresses, the clock) and keeps the first one made; every thread gets that.
std::uint64_t make_name_hash_seed();

inline std::uint64_t name_hash_seed() {
    const std::uint64_t seed = NAME_HASH_SEED.load(std::memory_order_relaxed);
    return seed != 0 ? seed : make_name_hash_seed();
}

// SipHash-1-3 under a key made from `seed`, of the bytes of `text` as `byte`
// gives them. Keyed so that a file's author cannot choose names that share a
// place in a table: without the key, names that all start in one corner of
// it make each insert walk past every name before it.
template <class Byte>
std::uint64_t keyed_name_hash(std::string_view text, std::uint64_t seed, Byte byte) {
    const std::uint64_t k0 = seed, k1 = mix_bits(seed ^ 0x9E3779B97F4A7C15ull);
    std::uint64_t v0 = k0 ^ 0x736F6D6570736575ull, v1 = k1 ^ 0x646F72616E646F6Dull;
    std::uint64_t v2 = k0 ^ 0x6C7967656E657261ull, v3 = k1 ^ 0x7465646279746573ull;
    auto round = [&] {
        v0 += v1, v1 = std::rotl(v1, 13), v1 ^= v0, v0 = std::rotl(v0, 32);
        v2 += v3, v3 = std::rotl(v3, 16), v3 ^= v2;
        v0 += v3, v3 = std::rotl(v3, 21), v3 ^= v0;
        v2 += v1, v1 = std::rotl(v1, 17), v1 ^= v2, v2 = std::rotl(v2, 32);
    };
    auto word = [&](std::size_t at, std::size_t n) {
        std::uint64_t m = 0;
        for (std::size_t i = 0; i < n; ++i) m |= std::uint64_t{byte(static_cast<std::uint8_t>(text[at + i]))} << (8 * i);
        return m;
    };
    const std::size_t whole = text.size() & ~std::size_t{7};
    for (std::size_t at = 0; at < whole; at += 8) {
        const std::uint64_t m = word(at, 8);
        v3 ^= m, round(), v0 ^= m;
    }
    const std::uint64_t last = word(whole, text.size() - whole) | std::uint64_t{text.size()} << 56;
    v3 ^= last, round(), v0 ^= last;
    v2 ^= 0xFF;
    round(), round(), round();
    return v0 ^ v1 ^ v2 ^ v3;
}

// Byte for byte, as section names compare.
inline std::uint64_t hash_name(std::string_view name) {
    return keyed_name_hash(name, name_hash_seed(), [](std::uint8_t c) { return c; });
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
