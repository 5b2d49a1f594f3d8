#pragma once
// Small ordered set and map kept as sorted arrays: cheap to walk, logarithmic
// to look up, one allocation; and a map over the row numbers of a table,
// kept in place per row.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "base/vec.h"

namespace mx {

template <class K>
class OrderedSet {
public:
    // True when the key was not there before.
    bool insert(const K& key) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it != keys_.end() && !(key < *it)) return false;
        keys_.insert(static_cast<std::size_t>(it - keys_.begin()), key);
        return true;
    }
    bool contains(const K& key) const {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        return it != keys_.end() && !(key < *it);
    }
    bool erase(const K& key) {
        auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it == keys_.end() || key < *it) return false;
        keys_.erase(static_cast<std::size_t>(it - keys_.begin()));
        return true;
    }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    void clear() { keys_.clear(); }
    const K* begin() const { return keys_.begin(); }
    const K* end() const { return keys_.end(); }

private:
    Vec<K> keys_;
};

template <class K, class V>
class OrderedMap {
public:
    struct Entry {
        K key;
        V value;
    };

    V* find(const K& key) {
        Entry* e = locate(key);
        return e != entries_.end() && !(key < e->key) ? &e->value : nullptr;
    }
    const V* find(const K& key) const { return const_cast<OrderedMap*>(this)->find(key); }
    // The same by a probe that orders against the keys both ways (K < Q and
    // Q < K), so a lookup need not build a key.
    template <class Q>
    V* find_by(const Q& probe) {
        Entry* e = std::lower_bound(entries_.begin(), entries_.end(), probe,
                                    [](const Entry& e, const Q& q) { return e.key < q; });
        return e != entries_.end() && !(probe < e->key) ? &e->value : nullptr;
    }
    bool contains(const K& key) const { return find(key) != nullptr; }

    // The value for key, inserted default-constructed when missing.
    V& operator[](const K& key) {
        Entry* e = locate(key);
        if (e != entries_.end() && !(key < e->key)) return e->value;
        std::size_t at = static_cast<std::size_t>(e - entries_.begin());
        return entries_.insert(at, Entry{key, V{}})->value;
    }
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }
    // The entries of another map, in the storage this one has.
    void assign(const OrderedMap& other) {
        entries_.clear();
        entries_.append(other.entries_.span());
    }
    bool erase(const K& key) {
        Entry* e = locate(key);
        if (e == entries_.end() || key < e->key) return false;
        entries_.erase(static_cast<std::size_t>(e - entries_.begin()));
        return true;
    }
    // Shows `drop` each value in key order (it may change it) and takes out
    // the entries it answers true for; each kept entry moves at most once.
    template <class Drop>
    void erase_if(Drop drop) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (drop(entries_[i].value)) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.erase(kept, entries_.size());
    }

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }
    Entry* begin() { return entries_.begin(); }
    Entry* end() { return entries_.end(); }
    const Entry* begin() const { return entries_.begin(); }
    const Entry* end() const { return entries_.end(); }

private:
    Entry* locate(const K& key) {
        return std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const Entry& e, const K& k) { return e.key < k; });
    }

    Vec<Entry> entries_;
};

// A map over keys that index a table of N rows, kept as a value per row and
// a bit per key present: adding, finding or dropping a key moves no other
// entry, and a walk visits the keys in ascending order by their bits. Keys
// from N up, which a table of N rows never hands out, are kept in an ordered
// tail behind them so that no key is refused.
template <class K, class V, std::size_t N>
class IndexedMap {
    static_assert(std::is_unsigned_v<K> && N > 0);
    static constexpr std::size_t WORDS = (N + 63) / 64;

public:
    template <bool Const>
    struct Ref {
        K key;
        std::conditional_t<Const, const V&, V&> value;
    };

    // Ascending keys: the bits word by word, then the tail.
    template <bool Const>
    class Walk {
        using Map = std::conditional_t<Const, const IndexedMap, IndexedMap>;

    public:
        Walk(Map* map, std::size_t word, std::size_t tail) : map_(map), word_(word), tail_(tail) {
            bits_ = word_ < WORDS ? map_->bits_[word_] : 0;
            settle();
        }
        Ref<Const> operator*() const {
            if (word_ < WORDS) {
                const K key = static_cast<K>(word_ * 64 + static_cast<std::size_t>(__builtin_ctzll(bits_)));
                return {key, map_->values_[key]};
            }
            auto& e = map_->tail_.begin()[tail_];
            return {e.key, e.value};
        }
        Walk& operator++() {
            if (word_ < WORDS) {
                bits_ &= bits_ - 1;
                settle();
            } else {
                ++tail_;
            }
            return *this;
        }
        friend bool operator==(const Walk& a, const Walk& b) {
            return a.word_ == b.word_ && a.bits_ == b.bits_ && a.tail_ == b.tail_;
        }

    private:
        // Onto the next word with a bit, or past the last.
        void settle() {
            while (bits_ == 0 && word_ < WORDS) {
                ++word_;
                bits_ = word_ < WORDS ? map_->bits_[word_] : 0;
            }
        }
        Map* map_;
        std::size_t word_;
        std::uint64_t bits_ = 0;
        std::size_t tail_;
    };

    V* find(K key) {
        if (key >= N) return tail_.find(key);
        return has(key) ? &values_[key] : nullptr;
    }
    const V* find(K key) const { return const_cast<IndexedMap*>(this)->find(key); }
    bool contains(K key) const { return find(key) != nullptr; }

    // The value for key, inserted default-constructed when missing.
    V& operator[](K key) {
        if (key >= N) return tail_[key];
        if (!has(key)) {
            bits_[key / 64] |= bit(key);
            values_[key] = V{};
            ++count_;
        }
        return values_[key];
    }
    void insert_or_assign(K key, V value) { (*this)[key] = std::move(value); }
    bool erase(K key) {
        if (key >= N) return tail_.erase(key);
        if (!has(key)) return false;
        bits_[key / 64] &= ~bit(key);
        --count_;
        return true;
    }
    // Shows `drop` each value in ascending key order (it may change it) and
    // takes out the entries it answers true for.
    template <class Drop>
    void erase_if(Drop drop) {
        for (std::size_t w = 0; w < WORDS; ++w)
            for (std::uint64_t b = bits_[w]; b != 0; b &= b - 1) {
                const std::size_t key = w * 64 + static_cast<std::size_t>(__builtin_ctzll(b));
                if (drop(values_[key])) {
                    bits_[w] &= ~(std::uint64_t{1} << (key % 64));
                    --count_;
                }
            }
        tail_.erase_if(drop);
    }

    std::size_t size() const { return count_ + tail_.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        for (std::uint64_t& w : bits_) w = 0;
        count_ = 0;
        tail_.clear();
    }
    Walk<false> begin() { return {this, 0, 0}; }
    Walk<false> end() { return {this, WORDS, tail_.size()}; }
    Walk<true> begin() const { return {this, 0, 0}; }
    Walk<true> end() const { return {this, WORDS, tail_.size()}; }

private:
    static constexpr std::uint64_t bit(K key) { return std::uint64_t{1} << (key % 64); }
    bool has(K key) const { return (bits_[key / 64] & bit(key)) != 0; }

    std::uint64_t bits_[WORDS] = {};
    V values_[N] = {};
    std::size_t count_ = 0;
    OrderedMap<K, V> tail_;
};

}  // namespace mx
