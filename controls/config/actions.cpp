/*
 * Translates between action names, indices and hashes from two sources: the embedded table text
 * and a span of hashes the caller passes in. TableLines cuts the text into TableLine views, and
 * the detail functions walk them from the top until a row settles the answer, so row order matters
 * when an index or hash repeats. find_action leaves the text alone and searches the caller's
 * hashes instead.
 */
#include "controls/config/actions.h"

#include <limits>

#include "base/numbers.h"
#include "base/text.h"

#include "action_table_text.h"

namespace mx::config {

// Constant-initialised, so static initialisers in other files can already read it. The array's
// last byte is left out of the view.
constinit const std::string_view ACTION_TABLE_TEXT{generated::ACTION_TABLE_BYTES,
                                                   sizeof(generated::ACTION_TABLE_BYTES) - 1};

namespace {

constexpr std::string_view INPUT_PREFIX = "INPUT_";

// One line of the table text cut into its fields; a field past the last tab
// is missing.
struct TableLine {
    // Views into the table text, valid only below count: next() resets count but leaves old views
    // behind, so the accessors test count first.
    std::string_view fields[3];
    std::size_t count = 0;

    // Number fields lose every leading "0x"; the rest is hex.
    std::optional<std::uint64_t> index() const {
        if (count < 1) return std::nullopt;
        return parse_hex_u64(strip_hex_prefixes(fields[0]));
    }
    std::optional<std::uint32_t> hash() const {
        if (count < 2) return std::nullopt;
        return parse_hex_u32(strip_hex_prefixes(fields[1]));
    }
    std::string_view name() const { return count < 3 ? std::string_view() : trim(fields[2]); }
};

// Walks the text line by line, without copying.
class TableLines {
public:
    explicit TableLines(std::string_view text) : rest_(text) {}

    bool next(TableLine& line) {
        if (rest_.empty()) return false;
        std::size_t end = rest_.find('\n');
        std::string_view text = rest_.substr(0, end);
        // A last line without a line feed is still returned. It needs its own case here because
        // npos + 1 wraps to 0, which would remove nothing and never end the walk.
        rest_.remove_prefix(end == std::string_view::npos ? rest_.size() : end + 1);
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        line.count = 0;
        for (;;) {
            std::size_t tab = text.find('\t');
            if (line.count < 3) line.fields[line.count++] = text.substr(0, tab);
            if (tab == std::string_view::npos) break;
            text.remove_prefix(tab + 1);
        }
        return true;
    }

private:
    std::string_view rest_;
};

void append_hex(String& out, std::uint64_t value, std::size_t min_digits, bool upper) {
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // Sixteen digits hold any 64-bit value. They are stored lowest first and written out
    // backwards: 0x2a with three digits is stored as a, 2, 0 and appended as 02a.
    char buffer[16];
    std::size_t n = 0;
    do {
        buffer[n++] = digits[value & 0xF];
        value >>= 4;
    } while (value != 0);
    while (n < min_digits && n < sizeof buffer) buffer[n++] = '0';
    while (n > 0) out.push_back(buffer[--n]);
}

// Hash state after "INPUT_", the prefix every name is looked up with.
constexpr ActionHasher INPUT_PREFIX_HASHER = ActionHasher().add(INPUT_PREFIX);

}  // namespace

std::string_view strip_input_prefix(std::string_view text) {
    while (text.starts_with(INPUT_PREFIX)) text.remove_prefix(INPUT_PREFIX.size());
    return text;
}

std::optional<ActionIndex> find_action(std::span<const ActionHash> table, std::string_view name) {
    // A name with this prefix is decided here and never hashed. ID_1F gives index 31 if the table
    // has more than 31 entries.
    if (name.starts_with("ID_")) {
        std::optional<std::uint64_t> value = parse_hex_u64(name.substr(3));
        if (!value || *value >= table.size() || *value > std::numeric_limits<ActionIndex>::max())
            return std::nullopt;
        return static_cast<ActionIndex>(*value);
    }
    // Hashing goes on from the stored INPUT_ state, so a name that still carries INPUT_ would be
    // hashed with it twice.
    const ActionHash wanted = ActionHasher(INPUT_PREFIX_HASHER).add(name).finish();
    // Runs every frame for a few names: compare sixteen entries at a time in
    // vector lanes and look closer only at the block that holds a match.
    using Lanes = std::uint32_t __attribute__((vector_size(16)));
    const Lanes want = {wanted, wanted, wanted, wanted};
    std::size_t i = 0;
    // Whole blocks only, so no load runs past the table: 858 entries give blocks up to entry 847
    // and leave ten to the loop below. A hit leaves i at the block's start, so the lowest match
    // wins.
    for (; i + 16 <= table.size(); i += 16) {
        Lanes a, b, c, d;
        __builtin_memcpy(&a, &table[i], sizeof a);
        __builtin_memcpy(&b, &table[i + 4], sizeof b);
        __builtin_memcpy(&c, &table[i + 8], sizeof c);
        __builtin_memcpy(&d, &table[i + 12], sizeof d);
        auto equal = (a == want) | (b == want) | (c == want) | (d == want);
        if ((equal[0] | equal[1] | equal[2] | equal[3]) != 0) break;
    }
    for (; i < table.size(); ++i) {
        if (table[i] == wanted) return static_cast<ActionIndex>(i);
    }
    return std::nullopt;
}

namespace detail {

String lookup_action_name_in(std::string_view table_text, ActionIndex index) {
    TableLines lines(table_text);
    TableLine line;
    while (lines.next(line)) {
        std::optional<std::uint64_t> row = line.index();
        if (!row || *row != index) continue;
        std::string_view name = line.name();
        // The first row of the index decides: without a name it gives the # form, even if a later
        // row has one.
        if (name.empty()) break;
        return String(strip_input_prefix(name));
    }
    String unnamed("#");
    append_hex(unnamed, index, 3, false);
    return unnamed;
}

std::optional<ActionHash> lookup_action_hash_in(std::string_view table_text, ActionIndex index) {
    TableLines lines(table_text);
    TableLine line;
    while (lines.next(line)) {
        std::optional<std::uint64_t> row = line.index();
        if (!row || *row != index) continue;
        std::optional<std::uint32_t> hash = line.hash();
        // A row whose hash can't be read settles nothing; a later row of the same index still may.
        if (!hash) continue;
        return *hash;
    }
    return std::nullopt;
}

std::optional<String> lookup_action_name_by_hash_in(std::string_view table_text, ActionHash hash) {
    TableLines lines(table_text);
    TableLine line;
    while (lines.next(line)) {
        std::optional<std::uint32_t> row_hash = line.hash();
        if (!row_hash || *row_hash != hash) continue;
        std::string_view name = line.name();
        // Only one prefix is removed here. A name without it, or with nothing after it, gets the
        // ID_ form.
        if (name.starts_with(INPUT_PREFIX) && name.size() > INPUT_PREFIX.size())
            return String(name.substr(INPUT_PREFIX.size()));
        std::optional<std::uint64_t> row = line.index();
        if (!row) continue;
        String id("ID_");
        append_hex(id, *row, 3, true);
        return id;
    }
    return std::nullopt;
}

}  // namespace detail

String lookup_action_name(ActionIndex index) { return detail::lookup_action_name_in(ACTION_TABLE_TEXT, index); }

Vec<String> lookup_action_names() {
    Vec<String> names;
    names.resize(ACTION_COUNT);
    // The first row of an index holds, as in lookup_action_name.
    bool decided[ACTION_COUNT] = {};
    // Kept apart from decided: an index whose first row has no name is decided, yet still needs
    // the # form below.
    bool named[ACTION_COUNT] = {};
    TableLines lines(ACTION_TABLE_TEXT);
    TableLine line;
    while (lines.next(line)) {
        std::optional<std::uint64_t> row = line.index();
        if (!row || *row >= ACTION_COUNT || decided[*row]) continue;
        decided[*row] = true;
        if (line.name().empty()) continue;
        names[*row] = String(strip_input_prefix(line.name()));
        named[*row] = true;
    }
    for (ActionIndex i = 0; i < ACTION_COUNT; ++i)
        if (!named[i]) {
            names[i] = String("#");
            append_hex(names[i], i, 3, false);
        }
    return names;
}

std::optional<ActionHash> lookup_action_hash(ActionIndex index) {
    return detail::lookup_action_hash_in(ACTION_TABLE_TEXT, index);
}

std::optional<String> lookup_action_name_by_hash(ActionHash hash) {
    return detail::lookup_action_name_by_hash_in(ACTION_TABLE_TEXT, hash);
}

}  // namespace mx::config
