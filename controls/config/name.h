#pragma once
// A text of the configuration model in eight bytes: up to seven bytes kept
// in place, a longer text in one block of its own. A file of 1 MiB can name
// hundreds of thousands of sections, actions and native keys, most of them
// short, and each costs its record and nothing on the heap.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>

#include "base/alloc.h"
#include "base/panic.h"
#include "base/string.h"

namespace mx::config {

class Name {
public:
    Name() = default;
    Name(std::string_view text) {  // NOLINT: implicit, as String is
        fill(text.size(), [&](char* out) { __builtin_memcpy(out, text.data(), text.size()); });
    }
    Name(const char* text) : Name(std::string_view(text)) {}  // NOLINT
    Name(const String& text) : Name(text.view()) {}           // NOLINT
    Name(const Name& other) {
        if (other.in_place())
            __builtin_memcpy(bytes_, other.bytes_, sizeof bytes_);
        else
            *this = Name(other.view());
    }
    Name(Name&& other) noexcept {
        __builtin_memcpy(bytes_, other.bytes_, sizeof bytes_);
        other.bytes_[0] = EMPTY;
    }
    Name& operator=(const Name& other) {
        if (this != &other) {
            Name copy(other);
            swap(copy);
        }
        return *this;
    }
    Name& operator=(Name&& other) noexcept {
        if (this != &other) {
            Name moved(std::move(other));
            swap(moved);
        }
        return *this;
    }
    ~Name() {
        if (!in_place()) mem_free(block());
    }

    // A text of `size` bytes that `write(char*)` fills in place, so that a
    // name made from a changed word (upper-cased, prefix dropped) needs no
    // text in between.
    template <class Write>
    static Name filled(std::size_t size, Write write) {
        Name name;
        name.fill(size, write);
        return name;
    }

    void swap(Name& other) noexcept {
        unsigned char held[sizeof bytes_];
        __builtin_memcpy(held, bytes_, sizeof bytes_);
        __builtin_memcpy(bytes_, other.bytes_, sizeof bytes_);
        __builtin_memcpy(other.bytes_, held, sizeof bytes_);
    }

    std::string_view view() const {
        if (in_place()) return {reinterpret_cast<const char*>(bytes_ + 1), std::size_t{bytes_[0]} >> 1};
        const unsigned char* b = block();
        std::uint32_t size;
        __builtin_memcpy(&size, b, sizeof size);
        return {reinterpret_cast<const char*>(b + sizeof size), size};
    }
    operator std::string_view() const { return view(); }  // NOLINT
    std::size_t size() const { return view().size(); }
    bool empty() const { return view().empty(); }
    const char* begin() const { return view().data(); }
    const char* end() const { return begin() + size(); }

    friend bool operator==(const Name& a, const Name& b) { return a.view() == b.view(); }
    friend bool operator==(const Name& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const Name& a, const char* b) { return a.view() == std::string_view(b); }
    friend bool operator==(const Name& a, const String& b) { return a.view() == b.view(); }
    friend auto operator<=>(const Name& a, const Name& b) { return a.view() <=> b.view(); }

private:
    // In place: byte 0 holds the size times two plus one, the text follows
    // (the empty text among them). On the heap: the bytes hold the block's
    // address, which is even (the allocator aligns to 8 or more); the block
    // holds a 32-bit size and the text, never fewer than eight bytes.
    static constexpr std::size_t IN_PLACE_LIMIT = 7;
    static constexpr unsigned char EMPTY = 1;
    static_assert(std::endian::native == std::endian::little, "byte 0 must be the address's low byte");

    bool in_place() const { return (bytes_[0] & 1) != 0; }
    unsigned char* block() const {
        unsigned char* b;
        __builtin_memcpy(&b, bytes_, sizeof b);
        return b;
    }

    template <class Write>
    void fill(std::size_t size, Write write) {
        if (size <= IN_PLACE_LIMIT) {
            bytes_[0] = static_cast<unsigned char>(size << 1 | 1);
            if (size > 0) write(reinterpret_cast<char*>(bytes_ + 1));
            return;
        }
        const auto stored = static_cast<std::uint32_t>(size);
        MX_ASSERT(stored == size);
        auto* b = static_cast<unsigned char*>(mem_alloc(sizeof stored + size));
        if (b == nullptr) alloc_failed(sizeof stored + size);
        MX_ASSERT((reinterpret_cast<std::uintptr_t>(b) & 1) == 0);
        __builtin_memcpy(b, &stored, sizeof stored);
        write(reinterpret_cast<char*>(b + sizeof stored));
        __builtin_memcpy(bytes_, &b, sizeof b);
    }

    // Four-byte aligned, so that a record of a name and a key takes 12 bytes.
    alignas(4) unsigned char bytes_[8] = {EMPTY};
};

static_assert(sizeof(Name) == 8 && alignof(Name) == 4);

}  // namespace mx::config
