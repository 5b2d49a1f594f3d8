#pragma once
// Sine and cosine without the C library: the angle brought into -pi/2..pi/2
// by whole turns and a reflection, then the Taylor series (sine through
// x^11, cosine through x^12) in nested form. Good to about 1e-7 there.

#include <xmmintrin.h>

#include <cstdint>

namespace mx {

// The processor's square root: the library's sqrtf is not there.
inline float square_root(float v) { return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(v))); }

inline constexpr float PI_F = 3.14159265358979323846f;
inline constexpr float TWO_PI_F = 6.28318530717958647692f;

struct SinCos {
    float sin;
    float cos;
};

constexpr SinCos compute_sin_cos(float angle) {
    if (!(angle - angle == 0.0f)) return {angle - angle, angle - angle};  // NaN or infinite: NaN
    float turns = angle / TWO_PI_F;
    // From 2^23 turns on a float has no fraction left: which turn the angle
    // lies in is lost, so its sine is as unknown as an infinite angle's.
    // Below that the whole turns fit an i32.
    if (!(turns < 8388608.0f && turns > -8388608.0f)) {
        return {__builtin_nanf(""), __builtin_nanf("")};
    }
    turns = static_cast<float>(static_cast<std::int32_t>(turns));
    float x = angle - turns * TWO_PI_F;
    if (x > PI_F) x -= TWO_PI_F;
    if (x < -PI_F) x += TWO_PI_F;
    float cos_sign = 1.0f;
    if (x > PI_F / 2) {
        x = PI_F - x;
        cos_sign = -1.0f;
    } else if (x < -PI_F / 2) {
        x = -PI_F - x;
        cos_sign = -1.0f;
    }
    const float x2 = x * x;
    const float s =
        x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
    const float c =
        1 - x2 / 2 * (1 - x2 / 12 * (1 - x2 / 30 * (1 - x2 / 56 * (1 - x2 / 90 * (1 - x2 / 132)))));
    return {s, cos_sign * c};
}

}  // namespace mx
