#include "base/trig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace mx {
namespace {

TEST(Trig, sine_and_cosine_over_several_turns_and_both_signs) {
    for (float angle : {0.0f, 0.5f, -0.5f, 1.5707963f, 2.0f, -2.0f, 3.1415926f, -3.1415926f, 4.0f, 7.5f, -7.5f,
                        100.0f, -1000.0f}) {
        SinCos sc = compute_sin_cos(angle);
        EXPECT_NEAR(sc.sin, std::sin(angle), 2e-4f * (1 + std::abs(angle) / 100)) << angle;
        EXPECT_NEAR(sc.cos, std::cos(angle), 2e-4f * (1 + std::abs(angle) / 100)) << angle;
    }
}

// Past 2^23 whole turns a float cannot say which turn an angle lies in; the
// reduction is never converted out of range (the sanitizer's build checks).
TEST(Trig, an_angle_too_large_to_reduce_exactly_gives_nan) {
    const float largest = std::numeric_limits<float>::max();
    for (float angle : {5.3e7f, -5.3e7f, 1e20f, largest, -largest}) {
        SinCos sc = compute_sin_cos(angle);
        EXPECT_TRUE(std::isnan(sc.sin)) << angle;
        EXPECT_TRUE(std::isnan(sc.cos)) << angle;
    }
    // Just below: still whole turns apart, so still a sine.
    for (float angle : {5.2e7f, -5.2e7f}) {
        SinCos sc = compute_sin_cos(angle);
        EXPECT_LE(std::abs(sc.sin), 1.0f) << angle;
        EXPECT_LE(std::abs(sc.cos), 1.0f) << angle;
    }
}

TEST(Trig, nan_and_infinity_give_nan) {
    EXPECT_TRUE(std::isnan(compute_sin_cos(__builtin_inff()).sin));
    EXPECT_TRUE(std::isnan(compute_sin_cos(__builtin_nanf("")).cos));
}

}  // namespace
}  // namespace mx
