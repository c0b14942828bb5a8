// Narrowing of doubles to 32-bit floats, round to nearest.
#pragma once

#include <cmath>
#include <limits>

namespace kovra {

// A plain cast of a finite double beyond the float range is undefined in C++;
// this spells out what IEEE round-to-nearest gives: anything at or above the
// midpoint between the largest float and 2^128 becomes infinity.
inline float narrow_to_f32(double x) noexcept {
    constexpr double overflow_at = 0x1.ffffffp127;
    if (x >= overflow_at) return std::numeric_limits<float>::infinity();
    if (x <= -overflow_at) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(x);
}

}  // namespace kovra
