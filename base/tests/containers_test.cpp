/*
 * Exercises the containers, Result and SpinLock through their public calls. Two element types
 * carry static counters: Tracked counts the objects alive, which has to return to zero, and Moved
 * counts moves, set back to zero just before the insert being measured. parse_digit, sum_digits
 * and check_all form a chain that carries an Error outward through MX_TRY. Statements expected to
 * panic run as death tests, because panic does not return.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/ordered.h"
#include "base/result.h"
#include "base/spin_lock.h"
#include "base/string.h"
#include "base/vec.h"

namespace mx {
namespace {

// Each constructor adds one to live and the destructor takes one off; assignment makes no object
// and leaves it alone.
struct Tracked {
    static inline int live = 0;
    int v = 0;
    Tracked() { ++live; }
    explicit Tracked(int x) : v(x) { ++live; }
    Tracked(const Tracked& o) : v(o.v) { ++live; }
    Tracked(Tracked&& o) noexcept : v(o.v) { ++live; }
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
};

TEST(Vec, grows_moves_and_destroys_every_element) {
    {
        Vec<Tracked> v;
        for (int i = 0; i < 100; ++i) v.emplace_back(i);
        // Takes out the values 10 to 19 and leaves 90. The insert at the front makes 91 and shifts
        // value 20 from index 10 to 11.
        v.erase(10, 20);
        v.insert(0, Tracked(-1));
        ASSERT_EQ(v.size(), 91u);
        EXPECT_EQ(v[0].v, -1);
        EXPECT_EQ(v[11].v, 20);
        Vec<Tracked> copy = v;
        Vec<Tracked> moved = std::move(copy);
        EXPECT_EQ(moved.size(), 91u);
        EXPECT_TRUE(copy.empty());
        // v and moved hold 91 each and the emptied copy none; a leaked element would raise the
        // sum, a double destruction lower it.
        EXPECT_EQ(Tracked::live, 182);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Counts the moves and copies of its values.
struct Moved {
    static inline int moves = 0;
    int v = 0;
    Moved() = default;
    explicit Moved(int x) : v(x) {}
    Moved(const Moved& o) : v(o.v) { ++moves; }
    Moved(Moved&& o) noexcept : v(o.v) { ++moves; }
    Moved& operator=(const Moved& o) {
        v = o.v;
        ++moves;
        return *this;
    }
    Moved& operator=(Moved&& o) noexcept {
        v = o.v;
        ++moves;
        return *this;
    }
};

TEST(Vec, an_insert_moves_each_later_element_once) {
    for (std::size_t at : {0u, 3u, 7u, 8u}) {
        SCOPED_TRACE(at);
        Vec<Moved> v;
        // Room for the ninth element is made beforehand, so no reallocation adds moves to the
        // count.
        v.reserve(9);
        Vec<int> plain;
        for (int i = 0; i < 8; ++i) {
            v.emplace_back(i);
            plain.push_back(i);
        }
        Moved::moves = 0;
        // For at 3, the five elements 3 to 7 move up once and the new value moves in once: six.
        v.insert(at, Moved(100));
        plain.insert(at, 100);
        // The later elements once each, and the new value into its place.
        EXPECT_EQ(Moved::moves, static_cast<int>(8 - at) + 1);
        ASSERT_EQ(v.size(), 9u);
        ASSERT_EQ(plain.size(), 9u);
        for (std::size_t i = 0; i < 9; ++i) {
            const int want = i < at ? static_cast<int>(i) : i == at ? 100 : static_cast<int>(i) - 1;
            EXPECT_EQ(v[i].v, want) << i;
            EXPECT_EQ(plain[i], want) << i;
        }
    }
}

TEST(Vec, out_of_range_index_panics) {
    Vec<int> v{1, 2, 3};
    EXPECT_DEATH((void)v[3], "assertion failed");
}

TEST(Vec, refused_allocation_panics_with_the_size) {
    Vec<char> v;
    AllocHooks none{[](std::size_t) -> void* { return nullptr; },
                    [](void*, std::size_t, std::size_t) -> void* { return nullptr; },
                    [](void*) {}};
    // The hooks are set inside the death statement, which runs in a child process, so the test
    // process keeps its own allocator.
    EXPECT_DEATH(
        {
            set_alloc_hooks(none);
            v.reserve(1000);
        },
        "memory allocation of 1000 bytes failed");
}

TEST(Vec, zero_size_allocation_gives_a_block) {
    void* p = mem_alloc(0);
    EXPECT_NE(p, nullptr);
    mem_free(p);
}

TEST(FixedVec, refuses_past_capacity) {
    FixedVec<int, 2> v;
    EXPECT_TRUE(v.push_back(1));
    EXPECT_TRUE(v.push_back(2));
    EXPECT_FALSE(v.push_back(3));
    v.erase(0);
    ASSERT_EQ(v.size(), 1u);
    EXPECT_EQ(v[0], 2);
}

TEST(String, appends_truncates_and_stays_nul_terminated) {
    String s;
    EXPECT_STREQ(s.c_str(), "");
    s.append("abc").push_back('d');
    s += "ef";
    EXPECT_EQ(s.view(), "abcdef");
    // The cut keeps the three bytes a, b and c, then overwrites the c with the NUL.
    s.truncate(2);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(String("x"), std::string_view("x"));
}

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Error("not a digit");
    return c - '0';
}

// Stops at the first character that fails, since MX_TRY returns its Error from here; an empty text
// sums to 0.
Result<int> sum_digits(std::string_view text) {
    int sum = 0;
    for (char c : text) sum += MX_TRY(parse_digit(c));
    return sum;
}

// The sum is dropped and only success or failure goes on. MX_TRY returns a bare Error, so it can
// pass from a Result<int> into a Result<void>.
Result<void> check_all(std::string_view text) {
    MX_TRY(sum_digits(text));
    return {};
}

TEST(Result, try_returns_the_first_failure_early) {
    EXPECT_EQ(sum_digits("123").value(), 6);
    auto bad = sum_digits("1x3");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "not a digit");
    EXPECT_TRUE(check_all("42").ok());
    EXPECT_EQ(check_all("4a").error().text(), "not a digit");
}

TEST(Ordered, set_and_map_stay_sorted_and_unique) {
    OrderedSet<unsigned long long> s;
    EXPECT_TRUE(s.insert(5));
    EXPECT_TRUE(s.insert(1));
    EXPECT_FALSE(s.insert(5));
    EXPECT_TRUE(s.contains(1));
    EXPECT_FALSE(s.contains(2));
    EXPECT_EQ(*s.begin(), 1u);
    OrderedMap<int, String> m;
    m[3] = "three";
    m[1] = "one";
    m.insert_or_assign(3, "drei");
    ASSERT_EQ(m.size(), 2u);
    EXPECT_EQ(m.begin()->value, std::string_view("one"));
    EXPECT_EQ(*m.find(3), std::string_view("drei"));
    EXPECT_EQ(m.find(2), nullptr);
}

TEST(Ordered, erase_if_keeps_the_order_of_what_stays) {
    OrderedMap<int, int> m;
    for (int k : {5, 1, 4, 2, 3}) m[k] = k * 10;
    // The values become 11, 21, 31, 41 and 51 before they are judged, so keys 2 and 4 go and the
    // rest keep the change.
    m.erase_if([](int& v) {
        v += 1;
        return v == 21 || v == 41;
    });
    std::vector<std::pair<int, int>> got;
    for (const auto& e : m) got.emplace_back(e.key, e.value);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{1, 11}, {3, 31}, {5, 51}}));
}

// Keys below 130 in place, larger ones in the tail: every walk ascending.
TEST(IndexedMap, walks_its_keys_in_ascending_order_whatever_the_order_they_came_in) {
    using Map = IndexedMap<std::uint32_t, float, 130>;
    // 130 rows need three words of bits. Keys 63 and 64 lie on either side of a word boundary, 129
    // is the last row in place, and 130 and 1000 go to the tail.
    Map m;
    for (std::uint32_t k : {129u, 64u, 0u, 1000u, 63u, 130u, 65u}) m[k] += static_cast<float>(k);
    m[64] += 0.5f;
    EXPECT_EQ(m.size(), 7u);
    std::vector<std::pair<std::uint32_t, float>> got;
    for (const auto& [k, v] : m) got.emplace_back(k, v);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, float>>{
                       {0, 0.0f}, {63, 63.0f}, {64, 64.5f}, {65, 65.0f}, {129, 129.0f}, {130, 130.0f}, {1000, 1000.0f}}));

    EXPECT_TRUE(m.erase(63));
    EXPECT_FALSE(m.erase(63));
    EXPECT_TRUE(m.erase(1000));
    EXPECT_EQ(m.find(63), nullptr);
    EXPECT_FALSE(m.contains(1000));
    ASSERT_NE(m.find(129), nullptr);
    EXPECT_EQ(*m.find(129), 129.0f);

    // Changed where the walk meets them; the dropped ones go, also from the tail.
    m.erase_if([](float& v) {
        // Doubling gives 0, 129, 130, 258 and 260; the 0 leaves a row in place and the 260, under
        // key 130, leaves the tail.
        v *= 2;
        return v == 0.0f || v == 260.0f;
    });
    got.clear();
    const Map& seen = m;
    for (const auto& e : seen) got.emplace_back(e.key, e.value);
    EXPECT_EQ(got, (std::vector<std::pair<std::uint32_t, float>>{{64, 129.0f}, {65, 130.0f}, {129, 258.0f}}));

    // A key added again after a clear starts from nothing.
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_EQ(m.begin(), m.end());
    // Row 65 still holds 130 from before the clear; operator[] resets the value when it adds the
    // key, or the sum would be 131.
    m[65] += 1.0f;
    EXPECT_EQ(*m.find(65), 1.0f);
    EXPECT_EQ(m.size(), 1u);
}

TEST(SpinLock, try_lock_fails_while_held) {
    SpinLock lock;
    EXPECT_TRUE(lock.try_lock());
    EXPECT_FALSE(lock.try_lock());
    lock.unlock();
    { SpinGuard g(lock); EXPECT_TRUE(lock.is_locked()); }
    EXPECT_FALSE(lock.is_locked());
}

}  // namespace
}  // namespace mx
