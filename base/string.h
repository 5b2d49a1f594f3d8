#pragma once
// A growable UTF-8 byte string over the base allocator. Always NUL-terminated
// in storage (c_str), so it can be handed to functions that want one.

#include <cstddef>
#include <string_view>

#include "base/vec.h"

namespace mx {

class String {
public:
    String() = default;
    String(std::string_view text) { append(text); }  // NOLINT: implicit on purpose
    String(const char* text) : String(std::string_view(text)) {}

    std::size_t size() const { return bytes_.empty() ? 0 : bytes_.size() - 1; }
    bool empty() const { return size() == 0; }
    const char* data() const { return bytes_.empty() ? "" : bytes_.data(); }
    char* data() { return bytes_.empty() ? nullptr : bytes_.data(); }
    const char* c_str() const { return data(); }
    std::string_view view() const { return {data(), size()}; }
    operator std::string_view() const { return view(); }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }

    char operator[](std::size_t i) const {
        MX_ASSERT(i < size());
        return bytes_[i];
    }
    char& operator[](std::size_t i) {
        MX_ASSERT(i < size());
        return bytes_[i];
    }

    void reserve(std::size_t n) { bytes_.reserve(n + 1); }
    void clear() { bytes_.clear(); }

    String& append(std::string_view text) {
        if (text.empty()) return *this;
        bytes_.reserve(size() + text.size() + 1);  // one allocation, the NUL included
        if (!bytes_.empty()) bytes_.pop_back();  // the NUL
        bytes_.append(std::span<const char>(text.data(), text.size()));
        bytes_.push_back('\0');
        return *this;
    }
    String& push_back(char c) { return append(std::string_view(&c, 1)); }
    String& append_repeated(char c, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) push_back(c);
        return *this;
    }
    String& operator+=(std::string_view text) { return append(text); }
    String& operator+=(char c) { return push_back(c); }

    // Cuts to n bytes (no-op when already shorter).
    void truncate(std::size_t n) {
        if (n >= size()) return;
        bytes_.resize(n + 1);
        bytes_[n] = '\0';
    }

    friend bool operator==(const String& a, const String& b) { return a.view() == b.view(); }
    friend bool operator==(const String& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const String& a, const char* b) { return a.view() == std::string_view(b); }
    friend auto operator<=>(const String& a, const String& b) { return a.view() <=> b.view(); }

private:
    Vec<char> bytes_;  // text plus a NUL, or empty
};

}  // namespace mx
