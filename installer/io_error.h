#pragma once
// Failures of the installer as values: an I/O error (kind and the system's own
// words) and a small result type that holds either a value or an error.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

namespace mx::installer {

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    Other,
};

struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;  // shown to the user as it is, e.g. "No such file or directory"

    bool operator==(const IoError&) const = default;
};

// An error of kind Other with our own words.
inline IoError other_error(std::string text) { return {IoErrorKind::Other, std::move(text)}; }

// The error of a failed system call (errno on POSIX, GetLastError on Windows).
IoError last_system_error();
// The error a std::filesystem call reported.
IoError io_error_from(const std::error_code& code);

// A value or an error. Read the error before the value: value() of a failure
// aborts, as does error() of a success.
template <class T, class E>
class [[nodiscard]] Expected {
    static_assert(!std::is_same_v<T, E>, "a value and an error of one type are ambiguous");

public:
    Expected(T value) : content_(std::in_place_index<0>, std::move(value)) {}
    Expected(E error) : content_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const { return content_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    T& value() & { return *check(std::get_if<0>(&content_)); }
    const T& value() const& { return *check(std::get_if<0>(&content_)); }
    T&& value() && { return std::move(*check(std::get_if<0>(&content_))); }
    const E& error() const { return *check(std::get_if<1>(&content_)); }
    E&& take_error() { return std::move(*check(std::get_if<1>(&content_))); }

    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

private:
    template <class P>
    static P* check(P* p) {
        if (p == nullptr) std::abort();
        return p;
    }
    std::variant<T, E> content_;
};

template <class E>
class [[nodiscard]] Expected<void, E> {
public:
    Expected() = default;
    Expected(E error) : error_(std::move(error)), failed_(true) {}

    bool has_value() const { return !failed_; }
    explicit operator bool() const { return has_value(); }
    const E& error() const {
        if (!failed_) std::abort();
        return error_;
    }
    E&& take_error() {
        if (!failed_) std::abort();
        return std::move(error_);
    }

private:
    E error_{};
    bool failed_ = false;
};

template <class T>
using IoResult = Expected<T, IoError>;

}  // namespace mx::installer
