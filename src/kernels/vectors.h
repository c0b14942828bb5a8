// Dense-vector kernels. Every sum runs in one 32-bit accumulator from -0.0f in
// increasing index order: the results are bit-exact, so the loops must never be
// split into partial sums. Lengths are not checked against each other; n is
// the shorter length.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>

#include "utils/ordered_float_ops.h"
#include "utils/vector.h"

namespace kovra {

struct L1 {
    using item_type = Vector;

    static float array_distance(std::span<const float> a, std::span<const float> b) noexcept {
        const std::size_t n = std::min(a.size(), b.size());
        float s = -0.0f;
        for (std::size_t i = 0; i < n; ++i) s = add_first(s, std::fabs(a[i] - b[i]));
        return s;
    }
    float kernel_distance(const Vector& a, const Vector& b) const noexcept {
        return array_distance(a.values(), b.values());
    }
};

struct L2 {
    using item_type = Vector;

    static float array_distance(std::span<const float> a, std::span<const float> b) noexcept {
        const std::size_t n = std::min(a.size(), b.size());
        float s = -0.0f;
        for (std::size_t i = 0; i < n; ++i) {
            const float d = a[i] - b[i];
            s = add_first(s, d * d);
        }
        return std::sqrt(s);
    }
    float kernel_distance(const Vector& a, const Vector& b) const noexcept {
        return array_distance(a.values(), b.values());
    }
};

struct Cosine {
    using item_type = Vector;

    // Each norm runs over its vector's full length, the dot product over the
    // common prefix. A zero or empty vector is at distance 1 from everything.
    static float array_distance(std::span<const float> a, std::span<const float> b) noexcept {
        float na = -0.0f;
        for (float x : a) na = add_first(na, x * x);
        if (b.empty()) return 1.0f;
        float nb = -0.0f;
        for (float x : b) nb = add_first(nb, x * x);
        if (na == 0.0f || nb == 0.0f) return 1.0f;
        const std::size_t n = std::min(a.size(), b.size());
        float dot = -0.0f;
        for (std::size_t i = 0; i < n; ++i) dot = add_first(dot, mul_first(a[i], b[i]));
        return from_sums(na, nb, dot);
    }
    // The distance from the three sums (na over the first vector, nb over
    // the second, both non-empty), as array_distance finishes it.
    static float from_sums(float na, float nb, float dot) noexcept {
        if (na == 0.0f || nb == 0.0f) return 1.0f;
        return 1.0f - dot / mul_first(std::sqrt(nb), std::sqrt(na));
    }
    float kernel_distance(const Vector& a, const Vector& b) const noexcept {
        return array_distance(a.values(), b.values());
    }
};

}  // namespace kovra
