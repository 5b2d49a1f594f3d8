/*
 * Contiguous storage in two forms: one owns a heap block and moves to a larger one as it fills,
 * the other keeps its elements inside itself and refuses what does not fit. In the first, whatever
 * adds elements goes through reserve, try_reserve and reallocate before it writes, so growth and
 * its failure are handled in one place. Growth may move the block, so pointers, iterators and
 * spans taken earlier must not be used after it.
 */
#pragma once
// Growable array over the base allocator, and a fixed-capacity array with a
// count. Out-of-range access and allocation failure panic; nothing throws.

#include <cstddef>
#include <initializer_list>
#include <new>
#include <span>
#include <type_traits>
#include <utility>

#include "base/alloc.h"
#include "base/panic.h"

namespace mx {

// Slots below size_ hold live objects and those from size_ up to cap_ are raw memory. So new slots
// are filled by placement new or a byte copy, and vacated ones are destroyed by hand.
template <class T>
class Vec {
public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    constexpr Vec() noexcept = default;
    Vec(std::initializer_list<T> items) {
        reserve(items.size());
        for (const T& item : items) push_back(item);
    }
    explicit Vec(std::span<const T> items) {
        reserve(items.size());
        for (const T& item : items) push_back(item);
    }
    Vec(const Vec& other) : Vec(std::span<const T>(other.data_, other.size_)) {}
    // The source is left null with zero counts, so its destructor frees nothing of ours and it can
    // be filled again.
    Vec(Vec&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)),
          size_(std::exchange(other.size_, 0)),
          cap_(std::exchange(other.cap_, 0)) {}
    Vec& operator=(const Vec& other) {
        if (this != &other) {
            // The copy is complete before this array changes; after the swap, the old elements go
            // with the temporary.
            Vec copy(other);
            swap(copy);
        }
        return *this;
    }
    Vec& operator=(Vec&& other) noexcept {
        if (this != &other) {
            // Going through a temporary destroys the old elements here and leaves the source
            // empty, where a plain swap would hand them to the source.
            Vec moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    ~Vec() {
        clear();
        mem_free(data_);
    }

    void swap(Vec& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(cap_, other.cap_);
    }

    std::size_t size() const { return size_; }
    std::size_t capacity() const { return cap_; }
    bool empty() const { return size_ == 0; }
    T* data() { return data_; }
    const T* data() const { return data_; }
    T* begin() { return data_; }
    T* end() { return data_ + size_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + size_; }

    T& operator[](std::size_t i) {
        MX_ASSERT(i < size_);
        return data_[i];
    }
    const T& operator[](std::size_t i) const {
        MX_ASSERT(i < size_);
        return data_[i];
    }
    T& front() { return (*this)[0]; }
    // On an empty array size_ - 1 wraps to the largest size_t, which the index assertion refuses.
    T& back() { return (*this)[size_ - 1]; }
    const T& front() const { return (*this)[0]; }
    const T& back() const { return (*this)[size_ - 1]; }

    operator std::span<T>() { return {data_, size_}; }
    operator std::span<const T>() const { return {data_, size_}; }
    std::span<const T> span() const { return {data_, size_}; }

    // Grows the capacity to at least n; false when the allocator refused.
    bool try_reserve(std::size_t n) {
        if (n <= cap_) return true;
        if (n > max_count()) return false;
        // Growing by half keeps repeated push_back cheap: capacities run 4, 6, 9, 13. A larger
        // request is met exactly, so reserve(10) on an empty array gives 10.
        std::size_t grown = cap_ < 4 ? 4 : cap_ + cap_ / 2;
        if (grown < n || grown > max_count()) grown = n;
        return reallocate(grown);
    }
    void reserve(std::size_t n) {
        if (!try_reserve(n)) alloc_failed(n * sizeof(T));
    }

    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ == cap_) reserve(size_ + 1);
        // The slot is built before size_ counts it, and after the reserve, which may have changed
        // data_.
        T* slot = ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
        ++size_;
        return *slot;
    }
    void push_back(const T& v) { emplace_back(v); }
    void push_back(T&& v) { emplace_back(std::move(v)); }
    void pop_back() {
        MX_ASSERT(size_ > 0);
        data_[--size_].~T();
    }

    void append(std::span<const T> items) {
        // Keeps the byte copy below from being called with the null pointers of empty arrays.
        if (items.empty()) return;
        reserve(size_ + items.size());
        if constexpr (std::is_trivially_copyable_v<T>) {
            __builtin_memcpy(data_ + size_, items.data(), items.size() * sizeof(T));
            size_ += items.size();
        } else {
            for (const T& item : items) push_back(item);
        }
    }

    // Each element from `index` on moves up once.
    T* insert(std::size_t index, T v) {
        // An index equal to size_ is allowed and appends. Since v is taken by value, it may be a
        // copy of an element of this same array even when growth moves the block.
        MX_ASSERT(index <= size_);
        if (size_ == cap_) reserve(size_ + 1);
        T* at = data_ + index;
        if constexpr (std::is_trivially_copyable_v<T>) {
            __builtin_memmove(at + 1, at, (size_ - index) * sizeof(T));
            ::new (static_cast<void*>(at)) T(std::move(v));
        } else if (index == size_) {
            ::new (static_cast<void*>(at)) T(std::move(v));
        } else {
            ::new (static_cast<void*>(data_ + size_)) T(std::move(data_[size_ - 1]));
            // Runs from the top down so that no element is overwritten before it has moved. The
            // last one was built in the raw slot above, because assignment needs a live object.
            for (std::size_t i = size_ - 1; i > index; --i) data_[i] = std::move(data_[i - 1]);
            *at = std::move(v);
        }
        ++size_;
        return at;
    }
    void erase(std::size_t index) { erase(index, index + 1); }
    void erase(std::size_t first, std::size_t last) {
        MX_ASSERT(first <= last && last <= size_);
        std::size_t n = last - first;
        if (n == 0) return;
        // The tail moves down over the gap, then the last n slots are destroyed. With 5 elements,
        // erase(1, 3) moves 3 and 4 into 1 and 2, destroys slots 3 and 4 and leaves a size of 3.
        for (std::size_t i = first; i + n < size_; ++i) data_[i] = std::move(data_[i + n]);
        for (std::size_t i = size_ - n; i < size_; ++i) data_[i].~T();
        size_ -= n;
    }

    void resize(std::size_t n) {
        if (n < size_) {
            // The range reaches the end, so nothing moves and the surplus is only destroyed.
            erase(n, size_);
            return;
        }
        reserve(n);
        while (size_ < n) emplace_back();
    }
    void resize(std::size_t n, const T& fill) {
        if (n < size_) {
            erase(n, size_);
            return;
        }
        reserve(n);
        while (size_ < n) emplace_back(fill);
    }
    // Keeps the block and its capacity for reuse; only the destructor, a growth or an assignment
    // gives it up.
    void clear() {
        for (std::size_t i = 0; i < size_; ++i) data_[i].~T();
        size_ = 0;
    }

    friend bool operator==(const Vec& a, const Vec& b) {
        if (a.size_ != b.size_) return false;
        for (std::size_t i = 0; i < a.size_; ++i)
            if (!(a.data_[i] == b.data_[i])) return false;
        return true;
    }

private:
    // Half the address range in bytes, so neither n * sizeof(T) nor growth by half can overflow.
    static constexpr std::size_t max_count() { return static_cast<std::size_t>(-1) / 2 / sizeof(T); }

    // Needs n of at least size_. On failure it returns before any member changes.
    bool reallocate(std::size_t n) {
        if constexpr (std::is_trivially_copyable_v<T>) {
            void* p = mem_realloc(data_, cap_ * sizeof(T), n * sizeof(T));
            if (p == nullptr) return false;
            data_ = static_cast<T*>(p);
        } else {
            T* fresh = static_cast<T*>(mem_alloc(n * sizeof(T)));
            if (fresh == nullptr) return false;
            for (std::size_t i = 0; i < size_; ++i) {
                ::new (static_cast<void*>(fresh + i)) T(std::move(data_[i]));
                // Each moved-from object is destroyed here, since mem_free releases only the
                // memory.
                data_[i].~T();
            }
            mem_free(data_);
            data_ = fresh;
        }
        cap_ = n;
        return true;
    }

    T* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t cap_ = 0;
};

// A fixed-capacity array with a count, for places with a stated bound.
template <class T, std::size_t N>
class FixedVec {
public:
    constexpr FixedVec() = default;

    constexpr std::size_t size() const { return count_; }
    static constexpr std::size_t capacity() { return N; }
    constexpr bool empty() const { return count_ == 0; }
    constexpr bool full() const { return count_ == N; }
    constexpr T* begin() { return items_; }
    constexpr T* end() { return items_ + count_; }
    constexpr const T* begin() const { return items_; }
    constexpr const T* end() const { return items_ + count_; }
    constexpr T* data() { return items_; }
    constexpr const T* data() const { return items_; }
    std::span<const T> span() const { return {items_, count_}; }

    constexpr T& operator[](std::size_t i) {
        MX_ASSERT(i < count_);
        return items_[i];
    }
    constexpr const T& operator[](std::size_t i) const {
        MX_ASSERT(i < count_);
        return items_[i];
    }

    // False when full: the caller decides whether that is an error.
    constexpr bool push_back(const T& v) {
        // A refused value leaves the array unchanged.
        if (count_ == N) return false;
        items_[count_++] = v;
        return true;
    }
    constexpr void pop_back() {
        MX_ASSERT(count_ > 0);
        --count_;
    }
    // Keeps the order of the rest by copying each later element down one slot.
    constexpr void erase(std::size_t index) {
        MX_ASSERT(index < count_);
        for (std::size_t i = index; i + 1 < count_; ++i) items_[i] = items_[i + 1];
        --count_;
    }
    constexpr void clear() { count_ = 0; }

private:
    // All N slots are live objects from construction on, so T must be default constructible.
    // Removal only lowers the count: a removed value stays in its slot, with whatever it owns,
    // until it is overwritten or the array is destroyed.
    T items_[N] = {};
    std::size_t count_ = 0;
};

}  // namespace mx
