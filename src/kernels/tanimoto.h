// Tanimoto distances (1 - similarity) over fingerprints, using the popcount or
// squared norm each fingerprint caches so a pair costs one pass.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "utils/fingerprints.h"
#include "utils/ordered_float_ops.h"

namespace kovra {

struct TanimotoBit {
    using item_type = BitFingerprint;

    // Sets of different lengths compare over the union of positions: bits of
    // the longer one beyond the common words count in the union only. The
    // counts are added in 64 bits so two large fingerprints cannot wrap.
    float kernel_distance(const BitFingerprint& a, const BitFingerprint& b) const noexcept {
        const std::uint64_t* wa = a.words().data();
        const std::uint64_t* wb = b.words().data();
        const std::size_t w = std::min(a.words().size(), b.words().size());
        std::uint64_t inter = 0;
        for (std::size_t k = 0; k < w; ++k) inter += static_cast<std::uint64_t>(std::popcount(wa[k] & wb[k]));
        return from_counts(inter, a.count(), b.count());
    }
    // The distance from the intersection count and the two popcounts.
    static float from_counts(std::uint64_t inter, std::uint32_t count_a, std::uint32_t count_b) noexcept {
        const std::uint64_t total = std::uint64_t{count_a} + std::uint64_t{count_b};
        const std::uint64_t u = total - inter;
        if (u == 0) return 0.0f;
        return 1.0f - static_cast<float>(inter) / static_cast<float>(u);
    }
};

struct TanimotoReal {
    using item_type = RealFingerprint;

    // The dot product covers the common prefix, the cached norms each full
    // length. A NaN anywhere gives NaN; which one is pinned by keeping the
    // sum, then a's side, as the first operand.
    float kernel_distance(const RealFingerprint& a, const RealFingerprint& b) const noexcept {
        const float* va = a.data();
        const float* vb = b.data();
        const std::size_t n = std::min(a.size(), b.size());
        float dot = -0.0f;
        for (std::size_t i = 0; i < n; ++i) dot = add_first(dot, mul_first(va[i], vb[i]));
        return from_dot(a, b, dot);
    }

    // The rest of kernel_distance once the dot product is known.
    static float from_dot(const RealFingerprint& a, const RealFingerprint& b, float dot) noexcept {
        const float u = add_first(a.norm_sq(), b.norm_sq()) - dot;
        if (u == 0.0f) return 0.0f;
        return 1.0f - dot / u;
    }
};

}  // namespace kovra
