#pragma once
// Small ordered set and map kept as sorted arrays: cheap to walk, logarithmic
// to look up, one allocation.

#include <algorithm>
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

}  // namespace mx
