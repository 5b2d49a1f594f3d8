/*
 * Renders a template and its type-erased arguments into a FormatSink. vformat lets walk_template
 * parse the template and call back into TemplateWriter, which copies literal text and sends each
 * placeholder with an argument to format_arg. That picks a writer by the argument's kind; the
 * writer measures its output first when padding is needed, then emits fill, sign or prefix, and
 * body in order. The sink either stops at the end of a fixed buffer or stages bytes for a String,
 * so a String is complete only after flush() or the sink's destruction.
 */
#include "base/format.h"

#include "base/text.h"

#include <bit>

#include "base/decimal.h"

namespace mx {

// ---------------------------------------------------------------------------
// FormatSink

void FormatSink::put_repeated(char c, std::size_t n) {
    // Each round fills the room left. With a String, 500 characters starting from an empty
    // 192-byte stage go out as 192, 192 and 116.
    while (n > 0) {
        if (len_ == cap_) {
            // A full fixed buffer can't be emptied, so the remaining count is dropped at once
            // instead of looping on zero room.
            if (out_ == nullptr) {
                truncated_ = true;
                return;
            }
            flush();
        }
        std::size_t room = cap_ - len_;
        std::size_t k = n < room ? n : room;
        for (std::size_t i = 0; i < k; ++i) buf_[len_ + i] = c;
        len_ += k;
        n -= k;
    }
}

// Called when text is longer than the room left; the fixed-buffer loop relies on that, since it
// reads `room` bytes of text without checking its size.
void FormatSink::spill(std::string_view text) {
    if (out_ == nullptr) {
        std::size_t room = cap_ - len_;
        for (std::size_t i = 0; i < room; ++i) buf_[len_ + i] = text[i];
        // The buffer is filled to the brim, so a shorter write later can't slip in after the cut:
        // the result stays a prefix of the full output. The cut is by bytes and may fall inside a
        // UTF-8 sequence.
        len_ = cap_;
        truncated_ = true;
        return;
    }
    // Staged bytes must reach the String before this text does, or the output would be out of
    // order. Text at least as long as the stage then skips it and is appended directly.
    flush();
    if (text.size() >= cap_) {
        out_->append(text);
        flushed_ += text.size();
        return;
    }
    for (std::size_t i = 0; i < text.size(); ++i) buf_[i] = text[i];
    len_ = text.size();
}

// Moves len_ into flushed_, so size() is the same before and after.
void FormatSink::flush() {
    if (out_ == nullptr || len_ == 0) return;
    out_->append(std::string_view(buf_, len_));
    flushed_ += len_;
    len_ = 0;
}

namespace {

using Align = FormatSpec::Align;
using Radix = FormatSpec::Radix;

using format_detail::slice;
using format_detail::tail;
using format_detail::utf8_sequence_at;

// ---------------------------------------------------------------------------
// Characters

// Characters of a text for widths: every byte that does not continue a
// sequence counts as one.
std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The text cut after `limit` characters.
std::string_view first_chars(std::string_view s, std::size_t limit) {
    std::size_t seen = 0;
    // Stops at the start of the character after the last one kept, not at its first byte, so
    // continuation bytes stay with their character: limit 1 on "éa" returns both bytes of "é".
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == limit) return slice(s, 0, i);
            ++seen;
        }
    }
    return s;
}


constexpr char HEX_LOWER[] = "0123456789abcdef";

// By hand, with a barrier: a plain loop would be turned into a strlen call,
// which the DLL does not have.
std::size_t c_text_length(const char* p) {
    // p must not be null; format_arg handles a null C text before calling this. The empty asm
    // claims to change q, which keeps the compiler from recognising the loop.
    const char* q = p;
    while (*q != '\0') {
        ++q;
        asm("" : "+r"(q));
    }
    return static_cast<std::size_t>(q - p);
}

// ---------------------------------------------------------------------------
// Padding

struct Padding {
    std::size_t before = 0;
    std::size_t after = 0;
};

// Splits the missing width around a text of `length` characters; text already wide enough gets no
// padding and is never cut. When centred, the odd character goes after: width 10 with length 7
// gives 1 before and 2 after.
Padding padding_for(const FormatSpec& spec, std::size_t length, Align default_align) {
    if (spec.width <= length) return {};
    std::size_t gap = spec.width - length;
    Align align = spec.align == Align::DEFAULT ? default_align : spec.align;
    switch (align) {
    case Align::LEFT: return {0, gap};
    case Align::CENTER: return {gap / 2, gap - gap / 2};
    default: return {gap, 0};
    }
}

// n counts fill characters, not bytes: a multi-byte fill is written whole n times.
void write_fill(FormatSink& sink, const FormatSpec& spec, std::size_t n) {
    if (spec.fill_size == 1) {
        sink.put_repeated(spec.fill[0], n);
        return;
    }
    for (std::size_t i = 0; i < n; ++i) sink.write(std::string_view(spec.fill, spec.fill_size));
}

// A run of a number's text: the bytes of `text`, or `zeros` zero digits.
struct Piece {
    std::string_view text;
    std::size_t zeros = 0;
    std::size_t size() const { return text.size() + zeros; }
};

// A number: its sign and prefix, then its pieces, aligned right by default;
// the '0' flag puts zeros between the prefix and the digits instead.
void write_number(FormatSink& sink, const FormatSpec& spec, std::string_view prefix,
                  std::span<const Piece> pieces) {
    // The sum is in bytes, which equals characters because the number writers produce only ASCII.
    std::size_t length = prefix.size();
    for (const Piece& p : pieces) length += p.size();
    Padding pad;
    // The '0' flag overrides alignment and fill: pad stays empty, so the closing write_fill adds
    // nothing. Width 6 with prefix "0x" and body "ff" gives "0x00ff".
    if (spec.zero) {
        sink.write(prefix);
        if (spec.width > length) sink.put_repeated('0', spec.width - length);
    } else {
        pad = padding_for(spec, length, Align::RIGHT);
        write_fill(sink, spec, pad.before);
        sink.write(prefix);
    }
    for (const Piece& p : pieces) {
        sink.write(p.text);
        sink.put_repeated('0', p.zeros);
    }
    write_fill(sink, spec, pad.after);
}

// ---------------------------------------------------------------------------
// Texts

// Runs emit(piece) over the debug form of a text between quotes: quote and
// backslash escaped, \t \r \n \0, other control characters as \u{..},
// bytes that are not UTF-8 as \x...
template <class Emit>
void escape_text(std::string_view s, char quote, Emit&& emit) {
    char q[2] = {'\\', quote};
    emit(std::string_view(&quote, 1));
    std::size_t i = 0;
    while (i < s.size()) {
        // Extends over bytes that need no escape, so ordinary text is emitted in one piece. A
        // multi-byte sequence is passed over whole or, if malformed, stops the run at its first
        // byte.
        std::size_t run = i;
        while (run < s.size()) {
            unsigned char c = static_cast<unsigned char>(s[run]);
            if (c < 0x20 || c == 0x7F || c == '\\' || c == static_cast<unsigned char>(quote)) break;
            if (c < 0x80) {
                ++run;
                continue;
            }
            std::size_t n = utf8_sequence_at(s, run);
            if (n == 0) break;
            run += n;
        }
        if (run > i) emit(slice(s, i, run));
        if (run == s.size()) break;
        unsigned char c = static_cast<unsigned char>(s[run]);
        char esc[8] = {};
        std::size_t n = 0;
        esc[n++] = '\\';
        switch (c) {
        case '\t': esc[n++] = 't'; break;
        case '\r': esc[n++] = 'r'; break;
        case '\n': esc[n++] = 'n'; break;
        case '\0': esc[n++] = '0'; break;
        case '\\': esc[n++] = '\\'; break;
        default:
            // The quote is a parameter and can't be a case label. Only the active one is escaped:
            // a double quote passes unchanged between single quotes.
            if (c == static_cast<unsigned char>(quote)) {
                emit(std::string_view(q, 2));
                i = run + 1;
                continue;
            }
            if (c < 0x80) {
                esc[n++] = 'u';
                esc[n++] = '{';
                if (c >= 0x10) esc[n++] = HEX_LOWER[c >> 4];
                esc[n++] = HEX_LOWER[c & 0xF];
                esc[n++] = '}';
            } else {
                // One byte of a malformed sequence; scanning resumes at the very next byte, which
                // may start a valid character.
                esc[n++] = 'x';
                esc[n++] = HEX_LOWER[c >> 4];
                esc[n++] = HEX_LOWER[c & 0xF];
            }
            break;
        }
        emit(std::string_view(esc, n));
        i = run + 1;
    }
    emit(std::string_view(&quote, 1));
}

void write_quoted(FormatSink& sink, std::string_view s, char quote, const FormatSpec& spec) {
    Padding pad;
    // Padding before the text depends on its escaped length, so the escaping runs twice: once to
    // count, once to write. Without a width the counting pass is skipped.
    if (spec.width != 0) {
        std::size_t chars = 0;
        escape_text(s, quote, [&](std::string_view piece) { chars += char_count(piece); });
        pad = padding_for(spec, chars, Align::LEFT);
    }
    write_fill(sink, spec, pad.before);
    escape_text(s, quote, [&](std::string_view piece) { sink.write(piece); });
    write_fill(sink, spec, pad.after);
}

void write_text(FormatSink& sink, std::string_view s, const FormatSpec& spec) {
    if (spec.debug) {
        write_quoted(sink, s, '"', spec);
        return;
    }
    // The cut comes before measuring, so width pads the shortened text. The debug form above
    // returns earlier and ignores precision.
    if (spec.has_precision) s = first_chars(s, spec.precision);
    if (spec.width == 0) {
        sink.write(s);
        return;
    }
    Padding pad = padding_for(spec, char_count(s), Align::LEFT);
    write_fill(sink, spec, pad.before);
    sink.write(s);
    write_fill(sink, spec, pad.after);
}

void write_char(FormatSink& sink, char32_t c, bool byte, const FormatSpec& spec) {
    char buf[4];
    // A plain char goes out as its single byte, even above 0x7F, while a char32_t is encoded as
    // UTF-8.
    std::size_t n = byte ? (buf[0] = static_cast<char>(c), 1) : encode_utf8(c, buf);
    std::string_view s(buf, n);
    if (!spec.debug) {
        FormatSpec plain = spec;
        // An unchecked template can carry a precision here, and a precision of 0 would erase the
        // character.
        plain.has_precision = false;
        write_text(sink, s, plain);
        return;
    }
    write_quoted(sink, s, '\'', spec);
}

// ---------------------------------------------------------------------------
// Integers

void write_integer(FormatSink& sink, std::uint64_t magnitude, bool negative, const FormatSpec& spec) {
    char prefix[3];
    std::size_t np = 0;
    if (negative) prefix[np++] = '-';
    else if (spec.plus) prefix[np++] = '+';

    // 20 digits fit the largest 64-bit value, 18446744073709551615; hexadecimal needs at most 16.
    // Digits are filled in from the end, and the do-while loops make zero print as "0".
    char buf[20];
    char* end = buf + sizeof(buf);
    char* p = end;
    if (spec.radix == Radix::DECIMAL) {
        do {
            *--p = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
    } else {
        if (spec.alternate) {
            prefix[np++] = '0';
            prefix[np++] = 'x';
        }
        const char* digits = spec.radix == Radix::UPPER_HEX ? "0123456789ABCDEF" : HEX_LOWER;
        do {
            *--p = digits[magnitude & 0xF];
            magnitude >>= 4;
        } while (magnitude != 0);
    }
    Piece body{std::string_view(p, static_cast<std::size_t>(end - p))};
    write_number(sink, spec, std::string_view(prefix, np), std::span<const Piece>(&body, 1));
}

void write_signed(FormatSink& sink, std::int64_t v, std::uint8_t bytes, const FormatSpec& spec) {
    std::uint64_t bits = static_cast<std::uint64_t>(v);
    if (spec.radix != Radix::DECIMAL) {
        // Hexadecimal shows the two's complement at the type's own width.
        if (bytes < 8) bits &= (std::uint64_t{1} << (bytes * 8)) - 1;
        write_integer(sink, bits, false, spec);
        return;
    }
    bool negative = v < 0;
    // Negating in unsigned arithmetic also works for the lowest int64, whose magnitude 2^63 has no
    // signed form.
    write_integer(sink, negative ? 0 - bits : bits, negative, spec);
}

// ---------------------------------------------------------------------------
// Floating point

void write_float(FormatSink& sink, double v, bool single, const FormatSpec& spec) {
    // The sign is read from its bit rather than by comparing with zero, so negative zero keeps its
    // '-'.
    std::uint64_t bits = std::bit_cast<std::uint64_t>(v);
    bool negative = (bits >> 63) != 0;
    double magnitude = std::bit_cast<double>(bits & ~(std::uint64_t{1} << 63));

    char sign = negative ? '-' : spec.plus ? '+' : '\0';
    std::string_view prefix(&sign, sign != '\0' ? 1 : 0);

    Piece pieces[6];
    std::size_t n = 0;
    auto text = [&](std::string_view s) { pieces[n++] = Piece{s}; };
    auto zeros = [&](std::size_t count) {
        if (count != 0) pieces[n++] = Piece{{}, count};
    };

    // These buffers are declared outside the branches because the pieces only view them, and they
    // are read by write_number at the end.
    char digits[decimal::FIXED_DIGITS_MAX];
    char exponent[8];
    decimal::ShortestDigits sd;

    if (magnitude != magnitude) {
        // No sign on NaN, whatever its sign bit.
        prefix = {};
        text("NaN");
    } else if (magnitude == __builtin_inf()) {
        text("inf");
    } else if (spec.has_precision) {
        // fixed() stops at the fraction digits the exact value has; the last zeros() call supplies
        // the rest. 12.5 at precision 3 gives digits "125" with fraction 1, so "12", ".", "5" and
        // two zeros.
        decimal::FixedDigits fd = decimal::fixed(magnitude, spec.precision, digits);
        std::string_view all(digits, fd.count);
        if (fd.count > fd.fraction) {
            text(slice(all, 0, fd.count - fd.fraction));
            if (spec.precision != 0) text(".");
            text(tail(all, fd.count - fd.fraction));
        } else {
            // No integer digits came back, so zeros fill the gap after the point: 0.05 at
            // precision 2 gives digit "5" with fraction 2, printed as "0.05".
            text("0");
            if (spec.precision != 0) text(".");
            zeros(fd.fraction - fd.count);
            text(all);
        }
        zeros(spec.precision - fd.fraction);
    } else if (magnitude == 0) {
        text(spec.debug ? "0.0" : "0");
    } else {
        // A float was widened exactly, so casting back loses nothing. Searching at float precision
        // prints 0.1f as "0.1" rather than the longer digits its double value would need.
        sd = single ? decimal::shortest(static_cast<float>(magnitude)) : decimal::shortest(magnitude);
        std::string_view all(sd.digits, sd.count);
        const int count = sd.count;
        const int point = sd.point;
        if (spec.debug && (point <= -4 || point >= 17)) {
            // The debug form switches to an exponent below 1e-4 and from 1e16 on.
            text(slice(all, 0, 1));
            if (count > 1) {
                text(".");
                text(tail(all, 1));
            }
            // The digits are read as 0.DIGITS, but the output has one digit before the point, so
            // the exponent is one less: digits "15" with point -6 become "1.5e-7".
            int e = point - 1;
            std::size_t en = 0;
            exponent[en++] = 'e';
            if (e < 0) {
                exponent[en++] = '-';
                e = -e;
            }
            char tmp[4];
            std::size_t tn = 0;
            do {
                tmp[tn++] = static_cast<char>('0' + e % 10);
                e /= 10;
            } while (e != 0);
            while (tn > 0) exponent[en++] = tmp[--tn];
            text(std::string_view(exponent, en));
        } else if (point <= 0) {
            // Digits "5" with point -1 give "0." then one zero then "5", which is 0.05.
            text("0.");
            zeros(static_cast<std::size_t>(-point));
            text(all);
        } else if (point >= count) {
            // Digits "15" with point 4 need two zeros to make 1500. The debug form adds ".0" so
            // the value still reads as a float.
            text(all);
            zeros(static_cast<std::size_t>(point - count));
            if (spec.debug) text(".0");
        } else {
            // The point falls inside the digits: "125" with point 2 splits into "12" and "5".
            text(slice(all, 0, static_cast<std::size_t>(point)));
            text(".");
            text(tail(all, static_cast<std::size_t>(point)));
        }
    }
    write_number(sink, spec, prefix, std::span<const Piece>(pieces, n));
}

}  // namespace

// arg.kind decides which union member is read, so the two must have been set together, as
// make_format_arg does.
void format_arg(FormatSink& sink, const FormatArg& arg, const FormatSpec& spec) {
    using Kind = FormatArg::Kind;
    switch (arg.kind) {
    case Kind::SIGNED: write_signed(sink, arg.i, arg.bytes, spec); break;
    case Kind::UNSIGNED: write_integer(sink, arg.u, false, spec); break;
    case Kind::BOOL: {
        FormatSpec plain = spec;
        // Debug is cleared so that true and false are not put in quotes.
        plain.debug = false;
        write_text(sink, arg.b ? std::string_view("true", 4) : std::string_view("false", 5), plain);
        break;
    }
    case Kind::CHAR: write_char(sink, arg.c, arg.bytes == 1, spec); break;
    case Kind::F32: write_float(sink, arg.f32, true, spec); break;
    case Kind::F64: write_float(sink, arg.f64, false, spec); break;
    case Kind::TEXT: write_text(sink, std::string_view(arg.text.data, arg.text.size), spec); break;
    case Kind::C_TEXT: {
        if (arg.c_text == nullptr) {
            write_text(sink, "(null)", spec);
            break;
        }
        write_text(sink, std::string_view(arg.c_text, c_text_length(arg.c_text)), spec);
        break;
    }
    case Kind::POINTER: {
        // An address is hexadecimal with "0x" unless the format spec asks for a form.
        FormatSpec hex = spec;
        // With no radix asked for, "{}" prints "0x" and lowercase digits; "{:X}" keeps its own
        // choice and has a prefix only with '#'.
        if (hex.radix == Radix::DECIMAL) {
            hex.radix = Radix::LOWER_HEX;
            hex.alternate = true;
        }
        write_integer(sink, arg.u, false, hex);
        break;
    }
    // The function gets the object by address, so the object must outlive the call. For optionals
    // and lists it calls format_arg again for the inner values.
    case Kind::CUSTOM: arg.custom.fn(sink, arg.custom.object, spec); break;
    }
}

namespace {

// Renders what the template walk meets: faults as they were written.
struct TemplateWriter {
    FormatSink& sink;
    std::span<const FormatArg> args;

    void text(std::string_view run) { sink.write(run); }
    void lone_close() { sink.put('}'); }
    void unclosed(std::string_view run) { sink.write(run); }
    void malformed(std::string_view whole) { sink.write(whole); }
    void placeholder(std::string_view whole, std::size_t index, const FormatSpec& spec) {
        // A runtime template can name an argument that isn't there: "{} {}" with the single
        // argument 3 prints "3 {}".
        if (index < args.size()) format_arg(sink, args[index], spec);
        else sink.write(whole);
    }
};

}  // namespace

// Does not flush, so several calls can share one sink and their output follows on in order.
void vformat(FormatSink& sink, std::string_view templ, std::span<const FormatArg> args) {
    TemplateWriter writer{sink, args};
    format_detail::walk_template(templ, writer);
}

}  // namespace mx
