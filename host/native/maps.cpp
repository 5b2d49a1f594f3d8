#include "host/native/maps.h"

#include <atomic>

#include "base/numbers.h"
#include "host/native/syscalls.h"

namespace mx::native {
namespace {

constexpr std::size_t MAPS_BUFFER_SIZE = 8192;

constinit std::atomic<const char*> g_maps_path{nullptr};

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// `text` from byte `n` on (n <= size; substr's range check would pull in the
// library's exception path).
std::string_view after(std::string_view text, std::size_t n) { return {text.data() + n, text.size() - n}; }

std::string_view skip_blanks(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && is_blank(text[i])) ++i;
    return after(text, i);
}

// The next field of `rest` (which must not begin with a blank); `rest` moves
// past it and the blanks after it. Empty when there is none.
std::string_view take_field(std::string_view& rest) {
    std::size_t i = 0;
    while (i < rest.size() && !is_blank(rest[i])) ++i;
    std::string_view field(rest.data(), i);
    rest = skip_blanks(after(rest, i));
    return field;
}

struct FindMapping {
    std::uint64_t address;
    std::optional<Mapping> found;
};

}  // namespace

std::optional<std::uint64_t> parse_hex(std::string_view text) { return parse_hex_digits_u64(text); }

std::optional<MapsLine> parse_maps_line(std::string_view line) {
    if (line.empty() || is_blank(line[0])) return std::nullopt;
    std::string_view rest = line;
    std::string_view range = take_field(rest);
    std::string_view perms = take_field(rest);
    std::string_view offset_text = take_field(rest);
    std::string_view dev = take_field(rest);
    std::string_view inode = take_field(rest);
    if (perms.empty() || offset_text.empty() || dev.empty() || inode.empty()) return std::nullopt;

    std::size_t dash = range.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::optional<std::uint64_t> start = parse_hex(std::string_view(range.data(), dash));
    std::optional<std::uint64_t> end = parse_hex(after(range, dash + 1));
    std::optional<std::uint64_t> offset = parse_hex(offset_text);
    if (!start || !end || !offset) return std::nullopt;

    std::uint8_t bits = 0;
    if (perms.size() > 0 && perms[0] == 'r') bits |= PERM_R;
    if (perms.size() > 1 && perms[1] == 'w') bits |= PERM_W;
    if (perms.size() > 2 && perms[2] == 'x') bits |= PERM_X;
    return MapsLine{*start, *end, *offset, bits, rest};
}

bool scan_maps(MapsVisitor visit, void* context) {
    const char* path = g_maps_path.load(std::memory_order_relaxed);
    std::int64_t fd = sys::open(path != nullptr ? path : "/proc/self/maps", sys::O_RDONLY | sys::O_CLOEXEC);
    if (fd < 0) return false;

    char buffer[MAPS_BUFFER_SIZE];
    std::size_t held = 0;
    // After a line too long for the buffer was dropped, the bytes up to the
    // next line feed are still that line's: they must not be read as a line.
    bool in_dropped_line = false;
    bool stopped = false;
    while (!stopped) {
        std::int64_t n = sys::read(static_cast<std::int32_t>(fd), buffer + held, MAPS_BUFFER_SIZE - held);
        if (n < 0) held = 0;  // a failed read: the unfinished line is not a line
        if (n <= 0) break;
        held += static_cast<std::size_t>(n);
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < held && !stopped; ++i) {
            if (buffer[i] != '\n') continue;
            if (!in_dropped_line) {
                if (auto line = parse_maps_line(std::string_view(buffer + line_start, i - line_start)))
                    stopped = visit(*line, context);
            }
            in_dropped_line = false;
            line_start = i + 1;
        }
        if (stopped) break;
        // The unfinished line moves to the front and the next read completes it.
        for (std::size_t i = line_start; i < held; ++i) buffer[i - line_start] = buffer[i];
        held -= line_start;
        if (held == MAPS_BUFFER_SIZE) {
            held = 0;
            in_dropped_line = true;
        }
    }
    if (!stopped && held > 0 && !in_dropped_line) {
        if (auto line = parse_maps_line(std::string_view(buffer, held))) visit(*line, context);
    }
    sys::close(static_cast<std::int32_t>(fd));
    return true;
}

std::optional<Mapping> find_mapping(std::uint64_t address) {
    FindMapping search{address, std::nullopt};
    scan_maps(
        [](const MapsLine& line, void* context) {
            auto* s = static_cast<FindMapping*>(context);
            if (line.end <= s->address) return false;
            s->found = Mapping{line.start, line.end, line.perms};
            return true;
        },
        &search);
    return search.found;
}

void set_maps_path_for_test(const char* path) { g_maps_path.store(path, std::memory_order_relaxed); }

}  // namespace mx::native
