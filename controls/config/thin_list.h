#pragma once
// A list of the configuration model in eight bytes: one block holding its
// size, its capacity and the items, or nothing while it is empty. A section
// of a hostile file holds a binding or none, and a binding few targets, so
// the record's own size and a growable array's slack are what such a file
// costs; the owner makes a finished list exact with shrink_to_fit.

#include <cstddef>
#include <cstdint>
#include <new>
#include <span>
#include <utility>

#include "base/alloc.h"
#include "base/panic.h"
#include "base/vec.h"

namespace mx::config {

template <class T>
class ThinList {
public:
    using value_type = T;

    ThinList() = default;
    // The items moved out of `items` into a list of exactly their number.
    explicit ThinList(Vec<T>&& items) {
        if (items.empty()) return;
        Header* h = allocate(items.size());
        for (T& item : items) ::new (static_cast<void*>(h->items() + h->size++)) T(std::move(item));
        items.clear();
        set(h);
    }
    ThinList(const ThinList& other) {
        if (other.empty()) return;
        Header* h = allocate(other.size());
        for (const T& item : other) ::new (static_cast<void*>(h->items() + h->size++)) T(item);
        set(h);
    }
    ThinList(ThinList&& other) noexcept {
        __builtin_memcpy(bytes_, other.bytes_, sizeof bytes_);
        __builtin_memset(other.bytes_, 0, sizeof other.bytes_);
    }
    ThinList& operator=(const ThinList& other) {
        if (this != &other) {
            ThinList copy(other);
            swap(copy);
        }
        return *this;
    }
    ThinList& operator=(ThinList&& other) noexcept {
        if (this != &other) {
            ThinList moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    ~ThinList() { release(header()); }

    void swap(ThinList& other) noexcept {
        unsigned char held[sizeof bytes_];
        __builtin_memcpy(held, bytes_, sizeof bytes_);
        __builtin_memcpy(bytes_, other.bytes_, sizeof bytes_);
        __builtin_memcpy(other.bytes_, held, sizeof bytes_);
    }

    std::size_t size() const { return header() != nullptr ? header()->size : 0; }
    std::size_t capacity() const { return header() != nullptr ? header()->capacity : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return header() != nullptr ? header()->items() : nullptr; }
    const T* data() const { return header() != nullptr ? header()->items() : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }

    T& operator[](std::size_t i) {
        MX_ASSERT(i < size());
        return data()[i];
    }
    const T& operator[](std::size_t i) const {
        MX_ASSERT(i < size());
        return data()[i];
    }
    T& back() { return (*this)[size() - 1]; }
    const T& back() const { return (*this)[size() - 1]; }

    operator std::span<const T>() const { return {data(), size()}; }  // NOLINT
    std::span<const T> span() const { return {data(), size()}; }

    void push_back(T item) {
        // Room for one first: most lists of a hostile file stay at one
        // item, and need no shrink_to_fit then.
        if (size() == capacity()) regrow(size() == 0 ? 1 : size() < 4 ? 4 : size() + size() / 2);
        Header* h = header();
        ::new (static_cast<void*>(h->items() + h->size)) T(std::move(item));
        ++h->size;
    }

    void shrink_to_fit() {
        if (size() != capacity()) regrow(size());
    }

    friend bool operator==(const ThinList& a, const ThinList& b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i)
            if (!(a[i] == b[i])) return false;
        return true;
    }

private:
    struct Header {
        std::uint32_t size;
        std::uint32_t capacity;
        T* items() { return reinterpret_cast<T*>(reinterpret_cast<unsigned char*>(this) + ITEMS_AT); }
    };
    static_assert(alignof(T) <= 8, "items follow an 8-byte header");
    static constexpr std::size_t ITEMS_AT = 8;

    static Header* allocate(std::size_t capacity) {
        const auto stored = static_cast<std::uint32_t>(capacity);
        MX_ASSERT(stored == capacity);
        const std::size_t bytes = ITEMS_AT + capacity * sizeof(T);
        auto* h = static_cast<Header*>(mem_alloc(bytes));
        if (h == nullptr) alloc_failed(bytes);
        h->size = 0;
        h->capacity = stored;
        return h;
    }
    static void release(Header* h) {
        if (h == nullptr) return;
        for (std::uint32_t i = 0; i < h->size; ++i) h->items()[i].~T();
        mem_free(h);
    }

    // Moves the items into a block of `capacity` (none for 0).
    void regrow(std::size_t capacity) {
        Header* old = header();
        Header* fresh = nullptr;
        if (capacity > 0) {
            fresh = allocate(capacity);
            for (std::size_t i = 0; i < size(); ++i) {
                ::new (static_cast<void*>(fresh->items() + i)) T(std::move(old->items()[i]));
                ++fresh->size;
            }
        }
        release(old);
        set(fresh);
    }

    Header* header() const {
        Header* h;
        __builtin_memcpy(&h, bytes_, sizeof h);
        return h;
    }
    void set(Header* h) { __builtin_memcpy(bytes_, &h, sizeof h); }

    // Four-byte aligned, so that a binding (a key and its targets) takes 12
    // bytes.
    alignas(4) unsigned char bytes_[8] = {};
};

}  // namespace mx::config
