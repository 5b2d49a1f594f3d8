#pragma once
// Sine and cosine without the C library: the angle brought into -pi..pi
// (by the nearest whole turns, or under a turn by one float turn), into
// -pi/2..pi/2 by a reflection, then the Taylor series (sine through x^11,
// cosine through x^12) in nested form. Within 3e-7 of the true values over
// every angle it answers.
//
// The whole turns come off exactly: a turn is two doubles, the first with
// so few bits that a turn count times it is exact, the second the rest, so
// the remainder is right to about 1e-15 however many turns the angle holds.
// From 2^23 turns on a float has no fraction of a turn left, so which turn
// it lies in is lost: such an angle gives NaN, as an infinite one does.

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

namespace trig_detail {
// A turn, 2 pi, as a 27-bit head and the rest: a count of up to 2^24 turns
// times the head is exact in a double.
inline constexpr double TURN_HEAD = 0x1.921fb54p+2;
inline constexpr double TURN_TAIL = 0x1.10b4611a62633p-28;
inline constexpr double TURNS_PER_RADIAN = 0.15915494309189533577;
inline constexpr double MAX_TURNS = 8388608.0;  // 2^23
}  // namespace trig_detail

constexpr SinCos compute_sin_cos(float angle) {
    using namespace trig_detail;
    if (!(angle - angle == 0.0f)) return {angle - angle, angle - angle};  // NaN or infinite: NaN
    const double a = angle;
    const double turns = a * TURNS_PER_RADIAN;
    if (!(turns < MAX_TURNS && turns > -MAX_TURNS)) return {__builtin_nanf(""), __builtin_nanf("")};
    float x = angle;
    if (turns < 1 && turns > -1) {
        // Under a turn: into -pi..pi by a float turn (off by under 2e-7).
        if (x > PI_F) x -= TWO_PI_F;
        if (x < -PI_F) x += TWO_PI_F;
    } else {
        // The nearest whole turn count: it fits an i32 below 2^23.
        const auto n = static_cast<double>(static_cast<std::int32_t>(turns + (turns < 0 ? -0.5 : 0.5)));
        x = static_cast<float>((a - n * TURN_HEAD) - n * TURN_TAIL);
    }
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
