#pragma once
// Text formatting from templates: "{}" takes the next argument, "{0}" a given
// one, "{:spec}" / "{0:spec}" with spec = [[fill]align][+][#][0][width][.precision][type]:
//   align  '<' left, '^' centre, '>' right (numbers default right, text left)
//   '+'    always print the sign of a number
//   '#'    "0x" before hexadecimal digits
//   '0'    pad a number with zeros between its sign/prefix and its digits
//   width  minimum width in characters; precision: float digits after the
//          point, or the most characters of a text
//   type   "" plain, "?" debug (quoted texts, Some(..)/None, lists),
//          "x"/"X" hexadecimal, "x?"/"X?" debug with hexadecimal numbers
// "{{" and "}}" are literal braces. Every template is checked against its
// arguments when it is compiled (base/format_template.h).
//
// Arguments are type-erased into FormatArg, so the template is parsed by one
// compiled function whatever the argument types. Types of other components
// take part through a free function found by argument-dependent lookup:
//     void format_value(mx::FormatSink&, const T&, const mx::FormatSpec&);
// which may write through `format_arg(sink, make_format_arg(part), spec)`.

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

#include "base/format_template.h"
#include "base/string.h"

namespace mx {

// Where formatted bytes go: a caller's fixed buffer (bytes past its end are
// dropped, never a partial write past it) or a String (staged on the stack
// and appended in chunks).
class FormatSink {
public:
    explicit FormatSink(std::span<char> buffer) : buf_(buffer.data()), cap_(buffer.size()) {}
    explicit FormatSink(String& out) : buf_(stage_), cap_(sizeof(stage_)), out_(&out) {}
    FormatSink(const FormatSink&) = delete;
    FormatSink& operator=(const FormatSink&) = delete;
    ~FormatSink() { flush(); }

    void write(std::string_view text) {
        if (text.size() <= cap_ - len_) {
            for (std::size_t i = 0; i < text.size(); ++i) buf_[len_ + i] = text[i];
            len_ += text.size();
        } else {
            spill(text);
        }
    }
    void put(char c) {
        if (len_ < cap_) buf_[len_++] = c;
        else spill(std::string_view(&c, 1));
    }
    void put_repeated(char c, std::size_t n);

    // Bytes kept so far (in a fixed buffer: written into it).
    std::size_t size() const { return flushed_ + len_; }
    // Whether a fixed buffer had to drop bytes.
    bool truncated() const { return truncated_; }
    // Hands staged bytes to the String; a no-op for a fixed buffer.
    void flush();

private:
    void spill(std::string_view text);

    char* buf_;
    std::size_t cap_;
    std::size_t len_ = 0;
    std::size_t flushed_ = 0;
    String* out_ = nullptr;
    bool truncated_ = false;
    char stage_[192];
};

struct FormatArg {
    enum class Kind : std::uint8_t { SIGNED, UNSIGNED, BOOL, CHAR, F32, F64, TEXT, C_TEXT, POINTER, CUSTOM };
    using CustomFn = void (*)(FormatSink&, const void*, const FormatSpec&);

    Kind kind;
    std::uint8_t bytes = 8;  // size of an integer type: hexadecimal of a negative is its two's complement
    union {
        std::int64_t i;
        std::uint64_t u;
        bool b;
        char32_t c;
        float f32;
        double f64;
        struct {
            const char* data;
            std::size_t size;
        } text;
        const char* c_text;  // NUL-terminated, possibly null
        struct {
            const void* object;
            CustomFn fn;
        } custom;
    };
};

// Formats one argument under a spec; the engine behind every entry point.
void format_arg(FormatSink& sink, const FormatArg& arg, const FormatSpec& spec);

// Formats the template into the sink.
void vformat(FormatSink& sink, std::string_view templ, std::span<const FormatArg> args);

namespace format_detail {

template <class>
inline constexpr bool ALWAYS_FALSE = false;

inline FormatSpec as_debug(const FormatSpec& spec) {
    FormatSpec inner = spec;
    inner.debug = true;
    return inner;
}

}  // namespace format_detail

template <class T>
FormatArg make_format_arg(const T& v);

namespace format_detail {

template <class T>
void format_custom(FormatSink& sink, const void* object, const FormatSpec& spec) {
    format_value(sink, *static_cast<const T*>(object), spec);
}

// Some(inner) / None; the format spec applies to the inner value.
template <class T>
void format_optional(FormatSink& sink, const void* object, const FormatSpec& spec) {
    const auto& opt = *static_cast<const std::optional<T>*>(object);
    if (!opt.has_value()) {
        sink.write("None");
        return;
    }
    sink.write("Some(");
    format_arg(sink, make_format_arg(*opt), as_debug(spec));
    sink.put(')');
}

// [a, b, c]; the format spec applies to each element.
template <class L>
void format_list(FormatSink& sink, const void* object, const FormatSpec& spec) {
    const L& list = *static_cast<const L*>(object);
    const auto* items = std::data(list);
    const std::size_t n = std::size(list);
    const FormatSpec inner = as_debug(spec);
    sink.put('[');
    for (std::size_t i = 0; i < n; ++i) {
        if (i != 0) sink.write(", ");
        format_arg(sink, make_format_arg(items[i]), inner);
    }
    sink.put(']');
}

}  // namespace format_detail

template <class T>
FormatArg make_format_arg(const T& v) {
    using namespace format_detail;
    FormatArg a{};
    if constexpr (std::is_same_v<T, bool>) {
        a.kind = FormatArg::Kind::BOOL;
        a.b = v;
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char32_t>) {
        a.kind = FormatArg::Kind::CHAR;
        a.bytes = sizeof(T);
        a.c = std::is_same_v<T, char> ? static_cast<char32_t>(static_cast<unsigned char>(v))
                                      : static_cast<char32_t>(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        a.kind = FormatArg::Kind::SIGNED;
        a.bytes = sizeof(T);
        a.i = v;
    } else if constexpr (std::is_integral_v<T>) {
        static_assert(!std::is_same_v<T, wchar_t> && !std::is_same_v<T, char16_t> && !std::is_same_v<T, char8_t>,
                      "format UTF-16/UTF-8 units through base/text");
        a.kind = FormatArg::Kind::UNSIGNED;
        a.bytes = sizeof(T);
        a.u = v;
    } else if constexpr (std::is_same_v<T, float>) {
        a.kind = FormatArg::Kind::F32;
        a.f32 = v;
    } else if constexpr (std::is_same_v<T, double>) {
        a.kind = FormatArg::Kind::F64;
        a.f64 = v;
    } else if constexpr (std::is_null_pointer_v<T>) {
        a.kind = FormatArg::Kind::POINTER;
        a.u = 0;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>) {
        // Measured when formatted, so no strlen runs here.
        a.kind = FormatArg::Kind::C_TEXT;
        a.c_text = v;
    } else if constexpr (IsCharArray<T>) {
        // A literal or a char buffer: the text up to its first NUL.
        std::size_t n = 0;
        while (n < std::extent_v<T> && v[n] != '\0') ++n;
        a.kind = FormatArg::Kind::TEXT;
        a.text = {v, n};
    } else if constexpr (std::is_same_v<T, String>) {
        a.kind = FormatArg::Kind::TEXT;
        a.text = {v.data(), v.size()};
    } else if constexpr (TextLike<T>) {
        std::string_view s = v;
        a.kind = FormatArg::Kind::TEXT;
        a.text = {s.data(), s.size()};
    } else if constexpr (std::is_pointer_v<T>) {
        a.kind = FormatArg::Kind::POINTER;
        a.u = reinterpret_cast<std::uintptr_t>(v);
    } else if constexpr (HasFormatValue<T>) {
        a.kind = FormatArg::Kind::CUSTOM;
        a.custom = {&v, &format_custom<T>};
    } else if constexpr (IS_OPTIONAL<T>) {
        a.kind = FormatArg::Kind::CUSTOM;
        a.custom = {&v, &format_optional<typename T::value_type>};
    } else if constexpr (ListLike<T>) {
        a.kind = FormatArg::Kind::CUSTOM;
        a.custom = {&v, &format_list<T>};
    } else {
        static_assert(ALWAYS_FALSE<T>,
                      "not formattable: declare format_value(FormatSink&, const T&, const FormatSpec&) beside T");
    }
    return a;
}

// Formats into a sink (for several pieces into one buffer).
template <class... Args>
void format_into(FormatSink& sink, FormatString<Args...> templ, const Args&... args) {
    const std::array<FormatArg, sizeof...(Args)> erased{make_format_arg(args)...};
    vformat(sink, templ.view(), erased);
}

template <class... Args>
void format_append(String& out, FormatString<Args...> templ, const Args&... args) {
    FormatSink sink(out);
    format_into(sink, templ, args...);
}

template <class... Args>
String format(FormatString<Args...> templ, const Args&... args) {
    String out;
    format_append(out, templ, args...);
    return out;
}

// Formats into a fixed buffer, dropping what does not fit; never allocates.
// Returns the bytes written. No NUL is added.
template <class... Args>
std::size_t format_to(std::span<char> buf, FormatString<Args...> templ, const Args&... args) {
    FormatSink sink(buf);
    format_into(sink, templ, args...);
    return sink.size();
}

}  // namespace mx
