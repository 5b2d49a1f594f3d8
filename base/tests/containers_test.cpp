#include <gtest/gtest.h>

#include <cstdlib>

#include "base/ordered.h"
#include "base/result.h"
#include "base/spin_lock.h"
#include "base/string.h"
#include "base/vec.h"

namespace mx {
namespace {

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
        v.erase(10, 20);
        v.insert(0, Tracked(-1));
        ASSERT_EQ(v.size(), 91u);
        EXPECT_EQ(v[0].v, -1);
        EXPECT_EQ(v[11].v, 20);
        Vec<Tracked> copy = v;
        Vec<Tracked> moved = std::move(copy);
        EXPECT_EQ(moved.size(), 91u);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(Tracked::live, 182);
    }
    EXPECT_EQ(Tracked::live, 0);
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
    s.truncate(2);
    EXPECT_STREQ(s.c_str(), "ab");
    EXPECT_EQ(String("x"), std::string_view("x"));
}

Result<int> parse_digit(char c) {
    if (c < '0' || c > '9') return Error("not a digit");
    return c - '0';
}

Result<int> sum_digits(std::string_view text) {
    int sum = 0;
    for (char c : text) sum += MX_TRY(parse_digit(c));
    return sum;
}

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
