#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <ostream>
#include <string>
#include <vector>

#include "base/alloc.h"
#include "controls/config/actions.h"
#include "controls/config/listed_actions.h"
#include "standin_action_hashes.h"

namespace mx {
// GoogleTest finds this by argument-dependent lookup, so it stands in mx and outside the test
// namespaces. A failed comparison then shows the text in quotes, which makes an empty string
// visible.
inline void PrintTo(const String& s, std::ostream* os) { *os << '"' << s.view() << '"'; }
}  // namespace mx

namespace mx::config {
namespace {

// Written apart from the runtime's hasher on purpose (64-bit arithmetic,
// masked, folding through tolower's ASCII range), so a slip in one shows.
std::uint32_t reference_hash(const std::string& name) {
    // A 32-bit value shifted left by 15 needs at most 47 bits, so no bit is lost in 64 before the
    // mask cuts the sum back. The mask after each step gives the wrap-around that 32-bit
    // arithmetic has by itself.
    std::uint64_t h = 0;
    for (unsigned char c : name) {
        // Setting bit 0x20 turns 'A' (0x41) into 'a' (0x61). The range test comes first because
        // the same bit would also turn '@' (0x40) into '`' (0x60).
        unsigned folded = (c >= 'A' && c <= 'Z') ? c | 0x20u : c;
        h = (h + folded) & 0xFFFFFFFFu;
        h = (h + (h << 10)) & 0xFFFFFFFFu;
        h = (h ^ (h >> 6)) & 0xFFFFFFFFu;
    }
    // The closing steps run once, after the last byte. With an empty name h is still 0 and they
    // leave it 0.
    h = (h + (h << 3)) & 0xFFFFFFFFu;
    h = (h ^ (h >> 11)) & 0xFFFFFFFFu;
    h = (h + (h << 15)) & 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(h);
}

// One parsed line of the table text. An empty name marks an action whose name is not known; its
// hash is still filled in.
struct Row {
    unsigned index;
    std::uint32_t hash;
    std::string name;  // with INPUT_, or empty
};

// Empty fields are kept, so "a\t\tb" gives three parts, and text that ends in the separator gives
// a last part that is empty. The result has at least one part even for empty text, which is why
// callers may use back() and [0] unchecked.
std::vector<std::string> split(const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t at = text.find(sep, start);
        // With no further separator, at is npos and the count is far larger than the text; substr
        // cuts it to what is left. After a trailing separator start equals the size, which substr
        // accepts and answers with an empty string.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Drops the empty part that split leaves after the final line feed. EXPECT is used since ASSERT
// needs a function returning void; the last part is therefore dropped even when the check fails.
std::vector<std::string> table_lines() {
    std::string text(ACTION_TABLE_TEXT);
    std::vector<std::string> lines = split(text, '\n');
    EXPECT_EQ(lines.back(), "") << "the text ends in a line feed";
    lines.pop_back();
    return lines;
}

std::vector<Row> table_rows() {
    std::vector<Row> rows;
    for (const std::string& line : table_lines()) {
        std::vector<std::string> f = split(line, '\t');
        // The row is skipped because the lines below read f[0] to f[2]. A skipped row also moves
        // the later ones down by one in game_table.
        if (f.size() != 3) {
            ADD_FAILURE() << "not three fields: " << line;
            continue;
        }
        // Base 16 lets stoul accept the 0x prefix, so "0x033" gives 51. A field without digits
        // throws, which GoogleTest reports as a failure of the running test.
        rows.push_back({static_cast<unsigned>(std::stoul(f[0], nullptr, 16)),
                        static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16)), f[2]});
    }
    return rows;
}

// The position equals the action index only while the rows stand in index order from 0 without
// gaps; has_858_lines_of_index_hash_and_name_in_index_order checks that.
std::vector<ActionHash> game_table() {
    std::vector<ActionHash> hashes;
    for (const Row& row : table_rows()) hashes.push_back(row.hash);
    return hashes;
}

// The data rows of one of the table's data files: fields of every line that
// is neither blank nor a comment.
std::vector<std::vector<std::string>> data_file(const char* name) {
    // Binary mode keeps line ends as they are in the file, so a carriage return would stay in the
    // last field and show up in the comparisons. A file that does not open records a failure and
    // yields no rows.
    std::ifstream in(std::string(MX_SOURCE_DIR) + "/controls/config/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::vector<std::vector<std::string>> rows;
    std::string line;
    while (std::getline(in, line)) {
        // The empty test must come first, since line[0] is looked at only for a line that has
        // text.
        if (line.empty() || line[0] == '#') continue;
        rows.push_back(split(line, '\t'));
    }
    return rows;
}

// The game's actions without a known name, as index ranges (inclusive).
constexpr const char* UNNAMED_RANGES =
    "000, 004, 008-00c, 011-012, 017, 01a-023, 028, 02b, 04f, 05c-05e, 062-063, 080, 084-085, 089, "
    "08e-092, 0a0-0a1, 0af-0b0, 0bc, 0c7, 0cc-0cf, 0ee-0f1, 0f3-0fe, 107-111, 12c-12d, 132, 146-14e, "
    "15a, 15d-15e, 16b-176, 186-189, 18b, 19a-19b, 1a6-1a8, 1b5-1b6, 1bb-1be, 1c1-1c2, 1c4, 1cf-204, "
    "211-212, 217, 21b-21c, 224, 22b-22f, 231-24b, 24f-251, 253-255, 25a-25b, 261, 267-27f, 284-285, "
    "290-294, 298-29a, 2a3-2b8, 2bb-2bc, 2d1-2d3, 2e3-2e5, 2ef-2f0, 2fe-300, 302, 319-31c, 32e-32f, "
    "334-337, 34b-34c, 358-359";

// Expands the range text into single indices. "008-00c" splits into two ends and gives 8 to 12;
// "000" gives one part, so front and back are the same and the loop runs once.
std::set<unsigned> unnamed_indices() {
    std::set<unsigned> out;
    for (std::string range : split(UNNAMED_RANGES, ',')) {
        // Splitting at the comma leaves the blank that follows it on every range but the first.
        if (range[0] == ' ') range.erase(0, 1);
        std::vector<std::string> ends = split(range, '-');
        unsigned first = static_cast<unsigned>(std::stoul(ends[0], nullptr, 16));
        unsigned last = static_cast<unsigned>(std::stoul(ends.back(), nullptr, 16));
        for (unsigned i = first; i <= last; ++i) out.insert(i);
    }
    return out;
}

// Stricter than stoul: the length must match exactly and upper case digits are refused, which pins
// the one spelling used for hashes in the table text.
bool is_hex_digits(const std::string& text, std::size_t n) {
    if (text.size() != n) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(ActionHash, is_the_one_at_a_time_hash_of_the_lower_cased_name) {
    struct Case {
        const char* name;
        std::uint32_t hash;
    };
    // The last two are hashes the game's own prompt tokens carry.
    const Case cases[] = {
        {"INPUT_NEXT_CAMERA", 0x7F8D09B8},
        {"input_next_camera", 0x7F8D09B8},
        {"Input_Next_Camera", 0x7F8D09B8},
        {"INPUT_SCRIPT_LEFT_AXIS_X", 0x1F8EEF84},
        {"INPUT_SCRIPT_LEFT_AXIS_Y", 0x5418D8AB},
        {"", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(action_hash(c.name), c.hash) << c.name;
}

TEST(ActionHash, folds_only_ascii_letters_and_matches_an_independent_implementation) {
    // The UTF-8 pairs C3 84 and C3 A4 differ only in bit 0x20, so a fold that reached beyond A to
    // Z would make them equal. The bytes from 0x80 up would also expose a hasher that widens a
    // signed char.
    const std::string names[] = {"INPUT_ATTACK", "[]^_`@{", "\xC3\x84\xC3\xA4 \xE2\x80\xA8", "A\x80Z\xFF"};
    for (const std::string& name : names) EXPECT_EQ(action_hash(name), reference_hash(name)) << name;
    EXPECT_NE(action_hash("\xC3\x84"), action_hash("\xC3\xA4"));
    EXPECT_EQ(action_hash("@[`{"), reference_hash("@[`{"));
    EXPECT_NE(action_hash("@"), action_hash("`"));
}

// Pieces can be joined only because the closing steps wait for finish(). The second piece is in
// lower case, so folding has to work in each add call too.
TEST(ActionHash, hashing_in_pieces_equals_hashing_the_whole_name) {
    EXPECT_EQ(ActionHasher().add("INPUT_").add("attack").finish(), action_hash("INPUT_ATTACK"));
    EXPECT_EQ(ActionHasher().add("").finish(), action_hash(""));
}

TEST(ActionTableText, has_858_lines_of_index_hash_and_name_in_index_order) {
    // The exact size catches any change in the text, even one the checks per line would let
    // through.
    EXPECT_EQ(ACTION_TABLE_TEXT.size(), 28671u);
    EXPECT_EQ(ACTION_TABLE_TEXT.find('\r'), std::string_view::npos);
    std::vector<std::string> lines = table_lines();
    ASSERT_EQ(lines.size(), 858u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::vector<std::string> f = split(lines[i], '\t');
        // Must be fatal, since the checks below index f[1] and f[2].
        ASSERT_EQ(f.size(), 3u) << lines[i];
        char index[24];
        // Builds the expected index from the line's position, so position 0x33 demands "0x033".
        // This ties order, padding and completeness together: one missing line would make all
        // later ones fail.
        std::snprintf(index, sizeof index, "0x%03zx", i);
        EXPECT_EQ(f[0], index);
        EXPECT_TRUE(f[1].starts_with("0x") && is_hex_digits(f[1].substr(2), 8)) << lines[i];
        if (!f[2].empty()) {
            EXPECT_TRUE(f[2].starts_with("INPUT_") && f[2].size() > 6) << lines[i];
            EXPECT_EQ(f[2].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_"), std::string::npos)
                << lines[i];
        }
    }
    EXPECT_EQ(lines[0].substr(0, 6), "0x000\t");
    EXPECT_TRUE(lines[0].ends_with("\t"));
    EXPECT_EQ(lines[1], "0x001\t0x7f8d09b8\tINPUT_NEXT_CAMERA");
    EXPECT_TRUE(lines[0x33].ends_with("\tINPUT_ATTACK"));
    // 857 is 0x359, the last index. The closing tab shows that an unnamed row still has its third
    // field, only empty.
    EXPECT_TRUE(lines[857].starts_with("0x359\t") && lines[857].ends_with("\t"));
}

TEST(ActionTableText, named_rows_carry_the_hash_of_their_name) {
    int named = 0;
    for (const Row& row : table_rows()) {
        if (row.name.empty()) continue;
        ++named;
        EXPECT_EQ(row.hash, reference_hash(row.name)) << row.name;
    }
    // The count keeps the loop from passing on a table that has lost its names. Together with the
    // 306 unnamed rows it makes up the 858 lines.
    EXPECT_EQ(named, 552);
}

TEST(ActionTableText, unnamed_rows_are_exactly_the_game_s_unnamed_indices) {
    std::set<unsigned> unnamed;
    for (const Row& row : table_rows())
        if (row.name.empty()) unnamed.insert(row.index);
    // The size is checked apart from the contents, so a slip in the range list and one in the
    // table are easier to tell apart.
    EXPECT_EQ(unnamed.size(), 306u);
    EXPECT_EQ(unnamed, unnamed_indices());
}

TEST(ActionTableText, named_rows_are_the_data_file_s_rows_with_their_spelling) {
    std::map<unsigned, std::string> expected;
    for (const auto& f : data_file("action_names.tsv")) {
        ASSERT_EQ(f.size(), 2u);
        // The data file leaves out the INPUT_ prefix that the table text carries. Using the index
        // as key means a repeated index would overwrite an entry and leave fewer than 552.
        expected[static_cast<unsigned>(std::stoul(f[0], nullptr, 16))] = "INPUT_" + f[1];
    }
    EXPECT_EQ(expected.size(), 552u);
    std::map<unsigned, std::string> named;
    for (const Row& row : table_rows())
        if (!row.name.empty()) named[row.index] = row.name;
    EXPECT_EQ(named, expected);
    // The spelling goes into the hash, so the name must stay exactly as written here; a changed
    // letter would no longer match the row's hash.
    EXPECT_EQ(named[0x29c], "INPUT_MINIGAME_FISHING_MANUAL_REEL_OUT_MODIFER");
}

TEST(ActionTableText, unnamed_rows_carry_the_supported_build_s_hashes) {
    std::map<unsigned, std::uint32_t> expected;
    for (const auto& f : data_file("unnamed_action_hashes.tsv")) {
        // The rows have three fields, but only the index and the hash are compared with the table.
        ASSERT_EQ(f.size(), 3u);
        expected[static_cast<unsigned>(std::stoul(f[0], nullptr, 16))] =
            static_cast<std::uint32_t>(std::stoul(f[1], nullptr, 16));
    }
    std::map<unsigned, std::uint32_t> unnamed;
    for (const Row& row : table_rows())
        if (row.name.empty()) unnamed[row.index] = row.hash;
    EXPECT_EQ(unnamed, expected);
    // Known from the game's own prompt tokens (the fishing reel, the lock tool).
    EXPECT_EQ(unnamed[0x292], 0x4fd4e558u);
    EXPECT_EQ(unnamed[0x293], 0x95f2f193u);
    EXPECT_EQ(unnamed[0x2bb], 0xa6b769e9u);
    EXPECT_EQ(unnamed[0x2bc], 0x27a5ebc0u);
}

TEST(ActionTableText, no_two_rows_share_a_hash) {
    std::set<std::uint32_t> hashes;
    // insert reports false for a hash already present. Without this uniqueness a search by hash
    // could stop at an earlier row and return the wrong index.
    for (const Row& row : table_rows()) EXPECT_TRUE(hashes.insert(row.hash).second) << row.index;
}

TEST(ActionTableText, stand_in_game_table_holds_the_same_hashes) {
    std::vector<ActionHash> hashes = game_table();
    ASSERT_EQ(std::size(standin::ACTION_HASHES), hashes.size());
    for (std::size_t i = 0; i < hashes.size(); ++i) EXPECT_EQ(standin::ACTION_HASHES[i], hashes[i]) << i;
    EXPECT_EQ(standin::ACTION_HASHES[0x33], action_hash("INPUT_ATTACK"));
}

TEST(FindAction, resolves_names_and_id_forms_against_the_game_table) {
    const std::vector<ActionHash> table = game_table();
    struct Case {
        const char* name;
        std::optional<ActionIndex> index;
    };
    // A plain name is searched with INPUT_ put in front. What follows ID_ is read as a hexadecimal
    // index: ID_33 is 51, ID_359 is the last row, and ID_35A is 858, one past it. One plus sign is
    // accepted; a minus sign, a trailing blank or missing digits give no index.
    const Case cases[] = {
        {"ATTACK", 0x33},
        {"attack", 0x33},
        {"INPUT_ATTACK", std::nullopt},  // looks for INPUT_INPUT_ATTACK
        {"MINIGAME_FISHING_MANUAL_REEL_OUT_MODIFER", 0x29c},
        {"POI_CYCLE_PREV", 0x357},
        {"NOT_AN_ACTION", std::nullopt},
        {"", std::nullopt},
        {"ID_33", 0x33},
        {"ID_+33", 0x33},
        {"ID_033", 0x33},
        {"ID_0000000000000000000033", 0x33},  // leading zeros do not overflow
        {"ID_359", 857},
        {"ID_35A", std::nullopt},
        {"ID_35a", std::nullopt},
        {"ID_", std::nullopt},
        {"ID_+", std::nullopt},
        {"ID_-", std::nullopt},
        {"ID_-1", std::nullopt},
        {"ID_++1", std::nullopt},
        {"ID_XYZ", std::nullopt},
        {"ID_3 ", std::nullopt},
        {"ID_10000000000000000", std::nullopt},  // 2^64
        {"ID_FFFFFFFFFFFFFFFF", std::nullopt},   // fits, but past the table
        {"id_33", std::nullopt},                 // no ID_ form: hashed as a name
    };
    for (const Case& c : cases) EXPECT_EQ(find_action(table, c.name), c.index) << c.name;
}

TEST(FindAction, id_forms_are_bounded_by_the_table_given) {
    // Three entries allow the indices 0 to 2. The hashes themselves do not matter, as an ID_ form
    // is checked against the table's size.
    const std::vector<ActionHash> small = {0, 0, 0};
    EXPECT_EQ(find_action(small, "ID_2"), 2u);
    EXPECT_EQ(find_action(small, "ID_3"), std::nullopt);
    EXPECT_EQ(find_action({}, "ID_0"), std::nullopt);
    EXPECT_EQ(find_action({}, "ATTACK"), std::nullopt);
}

TEST(FindAction, lower_case_id_is_a_name_and_the_first_equal_hash_wins) {
    const ActionHash id_33 = action_hash("INPUT_ID_33");
    // The wanted hash stands at 1 and again at 2, and the search has to stop at 1.
    const std::vector<ActionHash> table = {7, id_33, id_33};
    EXPECT_EQ(find_action(table, "id_33"), 1u);
    EXPECT_EQ(find_action(table, "Id_33"), 1u);
}

// Counts what the base allocator hands out while installed.
int g_allocations = 0;
void* counting_alloc(std::size_t n) {
    ++g_allocations;
    return std::malloc(n);
}
// The middle parameter has no name because std::realloc needs only the pointer and the new size.
void* counting_realloc(void* p, std::size_t, std::size_t n) {
    ++g_allocations;
    return std::realloc(p, n);
}
// Used with both sets of hooks, so memory obtained under one can be released under the other; all
// of them rest on the C heap.
void plain_free(void* p) { std::free(p); }
void* plain_alloc(std::size_t n) { return std::malloc(n); }
void* plain_realloc(void* p, std::size_t, std::size_t n) { return std::realloc(p, n); }

TEST(FindAction, allocates_nothing) {
    const std::vector<ActionHash> table = game_table();
    // The table is built before the hooks go in and the counter is cleared after, so only the
    // three searches are counted. They cover a hit near the end of the table, a miss and an ID_
    // form.
    set_alloc_hooks({&counting_alloc, &counting_realloc, &plain_free});
    g_allocations = 0;
    auto hit = find_action(table, "POI_CYCLE_PREV");
    auto miss = find_action(table, "NOT_AN_ACTION");
    auto id = find_action(table, "ID_10A");
    // The count is taken before the hooks are replaced, and the checks come last, so nothing they
    // allocate can enter it.
    int allocations = g_allocations;
    set_alloc_hooks({&plain_alloc, &plain_realloc, &plain_free});
    EXPECT_EQ(hit, 0x357u);
    EXPECT_EQ(miss, std::nullopt);
    EXPECT_EQ(id, 0x10Au);
    EXPECT_EQ(allocations, 0);
}

TEST(ActionLookups, name_by_index) {
    // An action without a name gets '#' and its index in lower case hexadecimal, padded to three
    // digits. An index past the table is no error here: 858 gives "#35a", and a longer number
    // keeps all its digits.
    EXPECT_EQ(lookup_action_name(0).view(), "#000");
    EXPECT_EQ(lookup_action_name(0x33).view(), "ATTACK");
    EXPECT_EQ(lookup_action_name(0x29c).view(), "MINIGAME_FISHING_MANUAL_REEL_OUT_MODIFER");
    EXPECT_EQ(lookup_action_name(0x357).view(), "POI_CYCLE_PREV");
    EXPECT_EQ(lookup_action_name(0x10A).view(), "#10a");
    EXPECT_EQ(lookup_action_name(857).view(), "#359");
    EXPECT_EQ(lookup_action_name(858).view(), "#35a");
    EXPECT_EQ(lookup_action_name(0x12345).view(), "#12345");
}

TEST(ActionLookups, all_names_at_once_are_the_names_by_index) {
    const Vec<String> names = lookup_action_names();
    // Fatal, since the loop reads names[i] for every index up to ACTION_COUNT.
    ASSERT_EQ(names.size(), ACTION_COUNT);
    for (ActionIndex i = 0; i < ACTION_COUNT; ++i) EXPECT_EQ(names[i].view(), lookup_action_name(i).view()) << i;
}

TEST(ActionLookups, hash_by_index) {
    EXPECT_EQ(lookup_action_hash(0x33), action_hash("INPUT_ATTACK"));
    EXPECT_EQ(lookup_action_hash(1), 0x7F8D09B8u);
    EXPECT_EQ(lookup_action_hash(0x292), 0x4fd4e558u);
    // Unlike the name lookup, which makes up a '#' form, the hash lookup has nothing to give for
    // an index past the last row.
    EXPECT_EQ(lookup_action_hash(858), std::nullopt);
}

TEST(ActionLookups, name_by_hash_gives_the_name_or_an_id_form) {
    const std::vector<ActionHash> table = game_table();
    EXPECT_EQ(lookup_action_name_by_hash(action_hash("INPUT_ATTACK")), std::optional<String>("ATTACK"));
    // Here an unnamed row gives an ID_ form with upper case digits, not the '#' form of
    // lookup_action_name, because find_action can read it back.
    EXPECT_EQ(lookup_action_name_by_hash(table[0]), std::optional<String>("ID_000"));
    EXPECT_EQ(lookup_action_name_by_hash(table[0x10A]), std::optional<String>("ID_10A"));
    EXPECT_EQ(lookup_action_name_by_hash(0x4fd4e558), std::optional<String>("ID_292"));
    EXPECT_EQ(find_action(table, "ID_000"), 0u);
    EXPECT_EQ(find_action(table, "ID_10A"), 0x10Au);
    const ActionHash unknown = action_hash("INPUT_NOT_AN_ACTION");
    // Makes sure the invented name's hash does not happen to equal a row's, or the lookup below
    // would rightly find something.
    ASSERT_EQ(std::count(table.begin(), table.end(), unknown), 0);
    EXPECT_EQ(lookup_action_name_by_hash(unknown), std::nullopt);
}

TEST(ActionLookups, every_row_s_hash_names_a_form_that_resolves_back_to_its_index) {
    const std::vector<ActionHash> table = game_table();
    for (ActionIndex i = 0; i < ACTION_COUNT; ++i) {
        std::optional<String> name = lookup_action_name_by_hash(table[i]);
        // Fatal, because the next line dereferences the optional.
        ASSERT_TRUE(name.has_value()) << i;
        EXPECT_EQ(find_action(table, name->view()), i) << name->view();
    }
}

TEST(ActionLookups, strip_input_prefix_removes_every_leading_repetition) {
    struct Case {
        const char* text;
        const char* stripped;
    };
    const Case cases[] = {
        {"INPUT_INPUT_JUMP", "JUMP"}, {"JUMP", "JUMP"}, {"INPUT_", ""},
        {"input_JUMP", "input_JUMP"}, {"JUMP_INPUT_", "JUMP_INPUT_"}, {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(strip_input_prefix(c.text), c.stripped) << c.text;
    std::string_view text = "INPUT_JUMP";
    // The result is a view into the text passed in, here moved on by the six characters of INPUT_,
    // so it is valid only as long as that text.
    EXPECT_EQ(strip_input_prefix(text).data(), text.data() + 6);
}

// A table text with what the line reader must cope with.
constexpr std::string_view ODD_TABLE =
    "0x0x001\t0x0000ABCD\t \xC2\xA0INPUT_JUMP \n"    // double 0x, padded name
    "0xzz\t0x00000002\tINPUT_BAD_INDEX\n"           // index is no number
    "0x+003\t0x1ffffffff\tINPUT_TOO_BIG\n"          // hash past 32 bits
    "0x003\t0x00000003\tINPUT_THIRD\n"              // the same index again
    "0x004\t0x00000004\r\n"                         // no name field, CR LF
    "\n"
    "0x005\t0x00000005\tINPUT_\n"                   // a name that is only the prefix
    "0x006\t+6\tINPUT_LAST";                        // no line feed at the end

TEST(ActionLookups, table_lines_are_read_leniently_and_bad_fields_skip_the_line) {
    using namespace detail;
    // The doubled 0x still reads as index 1, and the blanks around the name go, including the
    // no-break space C2 A0.
    EXPECT_EQ(lookup_action_name_in(ODD_TABLE, 1).view(), "JUMP");
    EXPECT_EQ(lookup_action_hash_in(ODD_TABLE, 1), 0xABCDu);
    EXPECT_EQ(lookup_action_name_by_hash_in(ODD_TABLE, 0xABCD), std::optional<String>("JUMP"));
    // The line with 0xzz is passed over whole, so index 2 has no row and the name falls back to
    // the '#' form.
    EXPECT_EQ(lookup_action_name_in(ODD_TABLE, 2).view(), "#002");
    EXPECT_EQ(lookup_action_hash_in(ODD_TABLE, 2), std::nullopt);
    // The first line with index 3 names it; its hash does not read, so the
    // hash comes from the next line with that index.
    EXPECT_EQ(lookup_action_name_in(ODD_TABLE, 3).view(), "TOO_BIG");
    EXPECT_EQ(lookup_action_hash_in(ODD_TABLE, 3), 3u);
    // 0x1ffffffff cut down to 32 bits would be 0xffffffff; finding nothing shows that the field is
    // refused, not shortened.
    EXPECT_EQ(lookup_action_name_by_hash_in(ODD_TABLE, 0xffffffff), std::nullopt);
    EXPECT_EQ(lookup_action_name_in(ODD_TABLE, 4).view(), "#004");
    EXPECT_EQ(lookup_action_hash_in(ODD_TABLE, 4), 4u);
    EXPECT_EQ(lookup_action_name_by_hash_in(ODD_TABLE, 4), std::optional<String>("ID_004"));
    // A name made of the prefix alone counts as no name once the prefix is stripped.
    EXPECT_EQ(lookup_action_name_by_hash_in(ODD_TABLE, 5), std::optional<String>("ID_005"));
    EXPECT_EQ(lookup_action_name_in(ODD_TABLE, 6).view(), "LAST");
    EXPECT_EQ(lookup_action_hash_in(ODD_TABLE, 6), 6u);
    EXPECT_EQ(lookup_action_name_in("", 0).view(), "#000");
}

TEST(FindAction, the_finder_for_many_names_answers_as_find_action) {
    const ActionHash id_33 = action_hash("INPUT_ID_33");
    // The four tables are the full one, one with a repeated hash, one of equal zeros and an empty
    // one, since a prepared index could differ from a plain search over duplicates and bounds.
    const std::vector<std::vector<ActionHash>> tables = {game_table(), {7, id_33, id_33}, {0, 0, 0}, {}};
    std::vector<std::string> names = {"ATTACK", "attack", "INPUT_ATTACK", "NOT_AN_ACTION", "", "ID_33", "ID_359",
                                      "ID_35A", "ID_", "ID_2", "id_33", "Id_33"};
    // The text is copied into a std::string because the String returned by the lookup is gone at
    // the end of the statement. Unnamed rows add their '#' forms, which must also be answered
    // alike.
    for (ActionIndex i = 0; i < ACTION_COUNT; ++i) names.emplace_back(lookup_action_name(i).view());
    for (const std::vector<ActionHash>& table : tables) {
        const ActionFinder finder(table);
        for (const std::string& name : names)
            EXPECT_EQ(finder.find(name), find_action(table, name)) << name << " in a table of " << table.size();
    }
}

}  // namespace
}  // namespace mx::config
