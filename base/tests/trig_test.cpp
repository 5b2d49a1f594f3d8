#include "base/trig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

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
    // Just below: still whole turns apart, so still the sine.
    for (float angle : {5.2e7f, -5.2e7f, 5.27e7f}) {
        SinCos sc = compute_sin_cos(angle);
        EXPECT_NEAR(sc.sin, std::sin(static_cast<double>(angle)), 3e-7) << angle;
        EXPECT_NEAR(sc.cos, std::cos(static_cast<double>(angle)), 3e-7) << angle;
    }
}

// Against the library's double sine of the same float, over every binade
// the function answers: the whole turns come off exactly, so the error stays
// the series' own however large the angle (a reduction by a float turn was
// off by 0.01 from about 131,000 radians and by 1.6 at 3.35e7).
TEST(Trig, values_match_a_reference_over_the_whole_range) {
    double worst = 0;
    float worst_angle = 0;
    for (int binade = -4; binade <= 25; ++binade) {
        for (int i = 0; i < 4096; ++i) {
            for (float sign : {1.0f, -1.0f}) {
                const float angle = sign * std::ldexp(1.0f + static_cast<float>(i) / 4096.0f, binade);
                const SinCos sc = compute_sin_cos(angle);
                const double a = angle;
                if (std::abs(a) / (2 * std::numbers::pi) >= 8388608.0) {  // 2^23 turns on
                    EXPECT_TRUE(std::isnan(sc.sin) && std::isnan(sc.cos)) << angle;
                    continue;
                }
                const double error = std::max(std::abs(sc.sin - std::sin(a)), std::abs(sc.cos - std::cos(a)));
                if (!(error <= worst)) worst = error, worst_angle = angle;
            }
        }
    }
    EXPECT_LE(worst, 3e-7) << "at " << worst_angle;
    for (float angle : {131000.0f, 3.35e7f, -3.35e7f, 1e6f, 16777216.0f}) {
        const SinCos sc = compute_sin_cos(angle);
        EXPECT_NEAR(sc.sin, std::sin(static_cast<double>(angle)), 3e-7) << angle;
        EXPECT_NEAR(sc.cos, std::cos(static_cast<double>(angle)), 3e-7) << angle;
    }
}

TEST(Trig, nan_and_infinity_give_nan) {
    EXPECT_TRUE(std::isnan(compute_sin_cos(__builtin_inff()).sin));
    EXPECT_TRUE(std::isnan(compute_sin_cos(__builtin_nanf("")).cos));
}

}  // namespace
}  // namespace mx
