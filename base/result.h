#pragma once
// Failures as values. `Result<T>` holds a value or an `Error` (a text naming
// the step that failed); it is [[nodiscard]], so a failure cannot be dropped
// silently. `MX_TRY(expr)` returns the failure early and yields the value.

#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/panic.h"
#include "base/string.h"

namespace mx {

class Error {
public:
    explicit Error(String text) : text_(std::move(text)) {}
    explicit Error(std::string_view text) : text_(text) {}
    explicit Error(const char* text) : text_(std::string_view(text)) {}
    std::string_view text() const { return text_.view(); }

private:
    String text_;
};

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : ok_(true) { ::new (&value_) T(std::move(value)); }  // NOLINT: implicit
    Result(Error error) : ok_(false) { ::new (&error_) Error(std::move(error)); }  // NOLINT
    Result(const Result& other) : ok_(other.ok_) {
        if (ok_) ::new (&value_) T(other.value_);
        else ::new (&error_) Error(other.error_);
    }
    Result(Result&& other) noexcept : ok_(other.ok_) {
        if (ok_) ::new (&value_) T(std::move(other.value_));
        else ::new (&error_) Error(std::move(other.error_));
    }
    Result& operator=(Result other) noexcept {
        destroy();
        ok_ = other.ok_;
        if (ok_) ::new (&value_) T(std::move(other.value_));
        else ::new (&error_) Error(std::move(other.error_));
        return *this;
    }
    ~Result() { destroy(); }

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }

    T& value() {
        MX_ASSERT(ok_);
        return value_;
    }
    const T& value() const {
        MX_ASSERT(ok_);
        return value_;
    }
    T release_value() {
        MX_ASSERT(ok_);
        return std::move(value_);
    }
    const Error& error() const {
        MX_ASSERT(!ok_);
        return error_;
    }
    Error release_error() {
        MX_ASSERT(!ok_);
        return std::move(error_);
    }

private:
    void destroy() {
        if (ok_) value_.~T();
        else error_.~Error();
    }

    bool ok_;
    union {
        T value_;
        Error error_;
    };
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : error_(std::move(error)), ok_(false) {}  // NOLINT: implicit

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    void release_value() const {}
    const Error& error() const {
        MX_ASSERT(!ok_);
        return error_;
    }
    Error release_error() {
        MX_ASSERT(!ok_);
        return std::move(error_);
    }

private:
    Error error_{std::string_view()};
    bool ok_ = true;
};

}  // namespace mx

// Evaluates a Result; on failure returns its Error from the enclosing
// function, otherwise yields the value.
#define MX_TRY(expr)                                      \
    ({                                                    \
        auto mx_try_result_ = (expr);                     \
        if (!mx_try_result_.ok()) [[unlikely]]            \
            return mx_try_result_.release_error();        \
        mx_try_result_.release_value();                   \
    })
