#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "controls/config/index_table.h"
#include "controls/config/name.h"
#include "controls/config/thin_list.h"

namespace mx::config {
namespace {

using namespace std::string_literals;

// Either side of the seven bytes kept in place, and bytes a C string would
// end at.
const std::string TEXTS[] = {"", "A", "JUMP", "ABCDEFG", "ABCDEFGH", "a\0b"s, "seven\0\0"s, "eight\0\0\0"s,
                             std::string(300, 'k')};

TEST(ModelName, keeps_every_text_whole_through_copies_moves_and_assignments) {
    for (const std::string& text : TEXTS) {
        Name name(text);
        EXPECT_EQ(name.view(), text);
        EXPECT_EQ(name.size(), text.size());

        Name copy = name;
        Name moved = std::move(name);
        EXPECT_EQ(copy.view(), text);
        EXPECT_EQ(moved.view(), text);
        EXPECT_TRUE(name.empty()) << "a moved-from name is empty";  // NOLINT(bugprone-use-after-move)

        for (const std::string& other : TEXTS) {
            Name target(other);
            target = copy;
            EXPECT_EQ(target.view(), text) << "assigned over " << other.size() << " bytes";
            Name moved_over(other);
            moved_over = Name(text);
            EXPECT_EQ(moved_over.view(), text) << "moved over " << other.size() << " bytes";
        }
        Name& self = copy;
        copy = self;
        EXPECT_EQ(copy.view(), text);
    }
    EXPECT_EQ(Name("ABCDEFGH"), "ABCDEFGH");
    EXPECT_FALSE(Name("ABCDEFGH") == Name("ABCDEFG"));
    EXPECT_FALSE(Name("a\0b"s) == Name("a"));
}

TEST(ModelList, keeps_its_items_in_order_as_it_grows_shrinks_and_is_copied) {
    ThinList<Name> list;
    EXPECT_TRUE(list.empty());
    std::vector<std::string> expected;
    for (int i = 0; i < 100; ++i) {
        // Texts on the heap, so that a move that copied bytes and freed them
        // would show as a wrong or freed text.
        expected.push_back("item number " + std::to_string(i));
        list.push_back(Name(expected.back()));
        ASSERT_EQ(list.size(), expected.size());
    }
    ThinList<Name> copy = list;
    list.shrink_to_fit();
    EXPECT_EQ(list.capacity(), list.size());
    copy[0] = Name("changed");
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(list[i].view(), expected[i]);
        if (i > 0) EXPECT_EQ(copy[i].view(), expected[i]);
    }
    EXPECT_EQ(copy[0].view(), "changed");

    Vec<Name> items;
    items.push_back(Name("one"));
    items.push_back(Name("a second, longer one"));
    ThinList<Name> exact(std::move(items));
    EXPECT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact.capacity(), 2u);
    EXPECT_EQ(exact.back().view(), "a second, longer one");
    exact.shrink_to_fit();
    ThinList<Name> none(Vec<Name>{});
    none.shrink_to_fit();
    EXPECT_TRUE(none.empty());
}

// Entries are numbers, the key of entry i is key_of(i); keys that share
// their home slot and their tag are the cases the caller's comparison
// decides.
struct Keys {
    bool crowded;  // every key in one of a few homes with one tag
    std::uint64_t key_of(std::uint32_t i) const {
        return crowded ? (std::uint64_t{i % 3} << 62) | 0xAB000000u : (std::uint64_t{i} * 0x9E3779B97F4A7C15ull);
    }
};

template <unsigned ENTRY_BITS>
void check_index(std::size_t reserved, std::uint32_t count, Keys keys) {
    BasicIndexTable<ENTRY_BITS> table;
    if (reserved > 0) table.reserve(reserved);
    auto hash_of = [&](std::uint32_t i) { return keys.key_of(i); };
    for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_FALSE(table.find(keys.key_of(i), [&](std::uint32_t e) { return e == i; }).has_value());
        table.insert(keys.key_of(i), i, hash_of);
        for (std::uint32_t j = 0; j <= i; ++j) {
            std::optional<std::uint32_t> found = table.find(keys.key_of(j), [&](std::uint32_t e) { return e == j; });
            ASSERT_TRUE(found.has_value()) << "entry " << j << " of " << i + 1;
            ASSERT_EQ(*found, j);
        }
    }
}

TEST(ModelIndex, finds_every_entry_reserved_or_grown_and_past_the_tag_bits) {
    check_index<24>(0, 200, {false});
    check_index<24>(200, 200, {false});
    check_index<24>(10, 200, {true});
    // Four bits hold fifteen entries; the sixteenth makes the slots whole
    // numbers and every entry must still be found.
    check_index<4>(0, 60, {false});
    check_index<4>(60, 60, {true});
}

}  // namespace
}  // namespace mx::config
