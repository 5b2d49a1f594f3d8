#pragma once
// The grammar of format templates (see base/format.h), written once for both
// of its readers: `vformat`, which renders a template at run time, and the
// compiler, which checks every template written in the code against the types
// of its arguments. A template whose placeholders do not match its arguments
// is a build error:
//   format("{} of {}", 3)        a placeholder has no argument
//   format("{}", 3, 4)           an argument has no placeholder
//   format("{:x}", 1.5)          hexadecimal of a float (likewise of a text)
//   format("{:.2}", 7)           a precision for an integer
//   format("{:+}", "text")       a sign, '#' or '0' for a text, bool or char
//   format("a } b"), "{:q}"...   a lone brace or a malformed placeholder
// The compiler names the fault: "call to non-constexpr function
// mx::format_error::<what is wrong>()". Forwarding functions take a
// `FormatString<Args...>` in place of the template, so their callers are
// checked too. A template that only exists at run time goes through
// `runtime_format(text)` and is not checked; there a malformed placeholder,
// or one whose argument is missing, is copied to the output as written.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>

namespace mx {

class String;
class FormatSink;

struct FormatSpec {
    enum class Align : std::uint8_t { DEFAULT, LEFT, CENTER, RIGHT };
    enum class Radix : std::uint8_t { DECIMAL, LOWER_HEX, UPPER_HEX };

    char fill[4] = {' ', 0, 0, 0};  // one character, UTF-8 encoded
    std::uint8_t fill_size = 1;
    Align align = Align::DEFAULT;
    Radix radix = Radix::DECIMAL;
    bool plus = false;
    bool alternate = false;
    bool zero = false;
    bool debug = false;
    bool has_precision = false;
    std::uint16_t width = 0;
    std::uint16_t precision = 0;
};

// What is wrong with a template, given its arguments' kinds.
enum class FormatProblem : std::uint8_t {
    NONE,
    UNCLOSED_PLACEHOLDER,
    LONE_CLOSING_BRACE,
    MALFORMED_PLACEHOLDER,
    PLACEHOLDER_WITHOUT_ARGUMENT,
    ARGUMENT_WITHOUT_PLACEHOLDER,
    HEX_OF_A_NON_INTEGER,
    PRECISION_OF_A_WHOLE_VALUE,
    NUMBER_FLAG_OF_A_NON_NUMBER,
    TOO_MANY_ARGUMENTS,
};

// How a placeholder's spec can apply to an argument: decided by its type.
// ANY is a type that formats itself (its format_value reads the format spec).
enum class ArgKind : std::uint8_t { INTEGER, BOOL, CHAR, FLOAT, TEXT, POINTER, ANY };

namespace format_detail {

// Unchecked slices: substr checks its range by throwing, which runtime code
// cannot do. Callers keep from <= to <= size.
constexpr std::string_view slice(std::string_view s, std::size_t from, std::size_t to) {
    return std::string_view(s.data() + from, to - from);
}
constexpr std::string_view tail(std::string_view s, std::size_t from) {
    return std::string_view(s.data() + from, s.size() - from);
}

// Length of the well-formed UTF-8 sequence at s[pos], or 0 when the byte
// there does not start one.
constexpr std::size_t utf8_sequence_at(std::string_view s, std::size_t pos) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = byte(pos);
    if (c < 0x80) return 1;
    std::size_t n;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) lo = 0xA0;  // overlong
        if (c == 0xED) hi = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) lo = 0x90;  // overlong
        if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
    } else {
        return 0;
    }
    if (pos + n > s.size()) return 0;
    if (byte(pos + 1) < lo || byte(pos + 1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    return n;
}

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A decimal count of at most 65535.
constexpr bool parse_count(std::string_view s, std::size_t& pos, std::uint16_t& out) {
    std::uint32_t v = 0;
    std::size_t start = pos;
    while (pos < s.size() && is_digit(s[pos])) {
        v = v * 10 + static_cast<std::uint32_t>(s[pos] - '0');
        if (v > 0xFFFF) return false;
        ++pos;
    }
    out = static_cast<std::uint16_t>(v);
    return pos > start;
}

constexpr bool align_of(char c, FormatSpec::Align& align) {
    switch (c) {
    case '<': align = FormatSpec::Align::LEFT; return true;
    case '^': align = FormatSpec::Align::CENTER; return true;
    case '>': align = FormatSpec::Align::RIGHT; return true;
    default: return false;
    }
}

// The text after ':' of a placeholder.
constexpr bool parse_spec(std::string_view s, FormatSpec& spec) {
    std::size_t pos = 0;
    if (!s.empty()) {
        std::size_t n = utf8_sequence_at(s, 0);
        if (n == 0) n = 1;
        if (n < s.size() && align_of(s[n], spec.align)) {
            for (std::size_t i = 0; i < n; ++i) spec.fill[i] = s[i];
            spec.fill_size = static_cast<std::uint8_t>(n);
            pos = n + 1;
        } else if (align_of(s[0], spec.align)) {
            pos = 1;
        }
    }
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) spec.plus = s[pos++] == '+';
    if (pos < s.size() && s[pos] == '#') {
        spec.alternate = true;
        ++pos;
    }
    if (pos < s.size() && s[pos] == '0') {
        spec.zero = true;
        ++pos;
    }
    if (pos < s.size() && is_digit(s[pos]) && !parse_count(s, pos, spec.width)) return false;
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        if (!parse_count(s, pos, spec.precision)) return false;
        spec.has_precision = true;
    }
    std::string_view type = tail(s, pos);
    if (!type.empty() && (type[0] == 'x' || type[0] == 'X')) {
        spec.radix = type[0] == 'x' ? FormatSpec::Radix::LOWER_HEX : FormatSpec::Radix::UPPER_HEX;
        type.remove_prefix(1);
    }
    if (type == "?") {
        spec.debug = true;
        return true;
    }
    return type.empty();
}

// The inside of a placeholder: [index][:spec].
constexpr bool parse_placeholder(std::string_view body, bool& explicit_index, std::size_t& index,
                                 FormatSpec& spec) {
    std::size_t pos = 0;
    explicit_index = false;
    if (pos < body.size() && is_digit(body[pos])) {
        std::uint16_t n = 0;
        if (!parse_count(body, pos, n)) return false;
        explicit_index = true;
        index = n;
    }
    if (pos == body.size()) return true;
    if (body[pos] != ':') return false;
    return parse_spec(tail(body, pos + 1), spec);
}

// Walks a template, telling the reader what it meets, in order:
//   text(run)                         literal text ("{{" and "}}" as one brace each)
//   lone_close()                      a '}' that is neither "}}" nor a placeholder's end
//   unclosed(run)                     a '{' never closed, up to the next '{' or the end
//   malformed(whole)                  a "{...}" that is no placeholder
//   placeholder(whole, index, spec)   a placeholder, with its argument's index
template <class Reader>
constexpr void walk_template(std::string_view templ, Reader& reader) {
    const std::size_t n = templ.size();
    std::size_t next_implicit = 0;
    std::size_t i = 0;
    while (i < n) {
        std::size_t run = i;
        while (run < n && templ[run] != '{' && templ[run] != '}') ++run;
        if (run > i) reader.text(slice(templ, i, run));
        i = run;
        if (i == n) break;

        if (templ[i] == '}') {
            if (i + 1 < n && templ[i + 1] == '}') {
                reader.text(slice(templ, i, i + 1));
                i += 2;
            } else {
                reader.lone_close();
                i += 1;
            }
            continue;
        }
        if (i + 1 < n && templ[i + 1] == '{') {
            reader.text(slice(templ, i, i + 1));
            i += 2;
            continue;
        }

        std::size_t close = i + 1;
        while (close < n && templ[close] != '}' && templ[close] != '{') ++close;
        if (close == n || templ[close] == '{') {
            // Never closed: parsing goes on from the next brace.
            reader.unclosed(slice(templ, i, close));
            i = close;
            continue;
        }
        const std::size_t end = close + 1;
        const std::string_view whole = slice(templ, i, end);
        bool explicit_index = false;
        std::size_t index = 0;
        FormatSpec spec;
        if (!parse_placeholder(slice(templ, i + 1, close), explicit_index, index, spec)) {
            reader.malformed(whole);
        } else {
            if (!explicit_index) index = next_implicit++;
            reader.placeholder(whole, index, spec);
        }
        i = end;
    }
}

// Whether a spec means anything for an argument of this kind.
constexpr FormatProblem spec_problem(const FormatSpec& spec, ArgKind kind) {
    if (kind == ArgKind::ANY) return FormatProblem::NONE;
    const bool number = kind == ArgKind::INTEGER || kind == ArgKind::FLOAT || kind == ArgKind::POINTER;
    if (spec.radix != FormatSpec::Radix::DECIMAL && kind != ArgKind::INTEGER && kind != ArgKind::POINTER)
        return FormatProblem::HEX_OF_A_NON_INTEGER;
    if (spec.has_precision && kind != ArgKind::FLOAT && kind != ArgKind::TEXT)
        return FormatProblem::PRECISION_OF_A_WHOLE_VALUE;
    if ((spec.plus || spec.alternate || spec.zero) && !number) return FormatProblem::NUMBER_FLAG_OF_A_NON_NUMBER;
    return FormatProblem::NONE;
}

constexpr std::size_t MAX_CHECKED_ARGUMENTS = 64;

struct TemplateChecker {
    const ArgKind* kinds;
    std::size_t count;
    std::uint64_t used = 0;
    FormatProblem problem = FormatProblem::NONE;

    constexpr void fail(FormatProblem p) {
        if (problem == FormatProblem::NONE) problem = p;
    }
    constexpr void text(std::string_view) {}
    constexpr void lone_close() { fail(FormatProblem::LONE_CLOSING_BRACE); }
    constexpr void unclosed(std::string_view) { fail(FormatProblem::UNCLOSED_PLACEHOLDER); }
    constexpr void malformed(std::string_view) { fail(FormatProblem::MALFORMED_PLACEHOLDER); }
    constexpr void placeholder(std::string_view, std::size_t index, const FormatSpec& spec) {
        if (index >= count) {
            fail(FormatProblem::PLACEHOLDER_WITHOUT_ARGUMENT);
            return;
        }
        used |= std::uint64_t{1} << index;
        fail(spec_problem(spec, kinds[index]));
    }
};

}  // namespace format_detail

// The first problem of a template for arguments of these kinds.
constexpr FormatProblem check_format_template(std::string_view templ, const ArgKind* kinds, std::size_t count) {
    if (count > format_detail::MAX_CHECKED_ARGUMENTS) return FormatProblem::TOO_MANY_ARGUMENTS;
    format_detail::TemplateChecker checker{kinds, count};
    format_detail::walk_template(templ, checker);
    if (checker.problem != FormatProblem::NONE) return checker.problem;
    const std::uint64_t all = count == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    if (checker.used != all) return FormatProblem::ARGUMENT_WITHOUT_PLACEHOLDER;
    return FormatProblem::NONE;
}

namespace format_detail {

template <class T>
concept HasFormatValue = requires(FormatSink& sink, const T& v, const FormatSpec& spec) {
    format_value(sink, v, spec);
};

template <class T>
concept TextLike = std::convertible_to<const T&, std::string_view>;

template <class T>
concept ListLike = !TextLike<T> && requires(const T& v) {
    std::data(v);
    std::size(v);
};

template <class T>
concept IsCharArray = std::is_array_v<T> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<T>>, char>;

template <class T>
inline constexpr bool IS_OPTIONAL = false;
template <class T>
inline constexpr bool IS_OPTIONAL<std::optional<T>> = true;

// The kind of an argument type, in the order make_format_arg decides it; an
// optional or a list takes the format spec to its elements.
template <class T>
consteval ArgKind arg_kind() {
    if constexpr (std::is_same_v<T, bool>) {
        return ArgKind::BOOL;
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, char32_t>) {
        return ArgKind::CHAR;
    } else if constexpr (std::is_integral_v<T>) {
        return ArgKind::INTEGER;
    } else if constexpr (std::is_floating_point_v<T>) {
        return ArgKind::FLOAT;
    } else if constexpr (std::is_null_pointer_v<T>) {
        return ArgKind::POINTER;
    } else if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*> || IsCharArray<T> ||
                         TextLike<T>) {
        return ArgKind::TEXT;
    } else if constexpr (std::is_pointer_v<T>) {
        return ArgKind::POINTER;
    } else if constexpr (HasFormatValue<T>) {
        return ArgKind::ANY;
    } else if constexpr (IS_OPTIONAL<T>) {
        return arg_kind<typename T::value_type>();
    } else if constexpr (ListLike<T>) {
        return arg_kind<std::remove_cvref_t<decltype(*std::data(std::declval<const T&>()))>>();
    } else {
        return ArgKind::ANY;  // make_format_arg refuses it with its own message
    }
}

}  // namespace format_detail

// Declared, never defined: a template that fails its check calls one of these
// while it is being compiled, and the compiler's error names it.
namespace format_error {
void a_placeholder_is_never_closed();
void a_lone_closing_brace_needs_doubling();
void a_placeholder_is_malformed();
void a_placeholder_has_no_argument();
void an_argument_has_no_placeholder();
void hexadecimal_of_a_value_that_is_no_integer();
void a_precision_for_a_value_without_decimals();
void a_sign_hash_or_zero_flag_for_a_value_that_is_no_number();
void more_than_64_arguments();
}  // namespace format_error

// A template run-time code chose; `FormatString` takes it unchecked.
struct RuntimeFormat {
    std::string_view text;
};
constexpr RuntimeFormat runtime_format(std::string_view text) { return {text}; }

template <class... Args>
class FormatTemplate {
public:
    template <class S>
        requires std::convertible_to<const S&, std::string_view>
    consteval FormatTemplate(const S& templ) : text_(templ) {
        constexpr ArgKind kinds[] = {format_detail::arg_kind<std::remove_cvref_t<Args>>()..., ArgKind::ANY};
        switch (check_format_template(text_, kinds, sizeof...(Args))) {
        case FormatProblem::NONE: break;
        case FormatProblem::UNCLOSED_PLACEHOLDER: format_error::a_placeholder_is_never_closed(); break;
        case FormatProblem::LONE_CLOSING_BRACE: format_error::a_lone_closing_brace_needs_doubling(); break;
        case FormatProblem::MALFORMED_PLACEHOLDER: format_error::a_placeholder_is_malformed(); break;
        case FormatProblem::PLACEHOLDER_WITHOUT_ARGUMENT: format_error::a_placeholder_has_no_argument(); break;
        case FormatProblem::ARGUMENT_WITHOUT_PLACEHOLDER: format_error::an_argument_has_no_placeholder(); break;
        case FormatProblem::HEX_OF_A_NON_INTEGER: format_error::hexadecimal_of_a_value_that_is_no_integer(); break;
        case FormatProblem::PRECISION_OF_A_WHOLE_VALUE: format_error::a_precision_for_a_value_without_decimals(); break;
        case FormatProblem::NUMBER_FLAG_OF_A_NON_NUMBER:
            format_error::a_sign_hash_or_zero_flag_for_a_value_that_is_no_number();
            break;
        case FormatProblem::TOO_MANY_ARGUMENTS: format_error::more_than_64_arguments(); break;
        }
    }
    constexpr FormatTemplate(RuntimeFormat templ) : text_(templ.text) {}

    constexpr std::string_view view() const { return text_; }

private:
    std::string_view text_;
};

// The template parameter of a formatting function: Args are deduced from the
// arguments alone, then the template is checked against them.
template <class... Args>
using FormatString = FormatTemplate<std::type_identity_t<Args>...>;

}  // namespace mx
