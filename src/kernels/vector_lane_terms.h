// The vector kernels' term for one index, for SIMD code whose every lane must
// give the scalar loop's bits: |a - b| for L1, (a - b)^2 for L2, a b for
// Cosine, with the multiply pinned operand-first (see ordered_float_ops.h)
// as the scalar loops compile. Sum the terms with add_first(acc, term).
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <type_traits>

#include "kernels/vectors.h"
#include "utils/ordered_float_ops.h"

namespace kovra {

template <class K>
inline __m128 lane_term(__m128 a, __m128 b) noexcept {
    if constexpr (std::is_same_v<K, L1>) {
        return _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_sub_ps(a, b));
    } else if constexpr (std::is_same_v<K, L2>) {
        const __m128 d = _mm_sub_ps(a, b);
        return mul_first(d, d);
    } else {
        return mul_first(a, b);
    }
}

template <class K>
__attribute__((target("avx2"))) inline __m256 lane_term(__m256 a, __m256 b) noexcept {
    if constexpr (std::is_same_v<K, L1>) {
        return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(a, b));
    } else if constexpr (std::is_same_v<K, L2>) {
        const __m256 d = _mm256_sub_ps(a, b);
        return mul_first(d, d);
    } else {
        return mul_first(a, b);
    }
}

template <class K>
__attribute__((target("avx512f"))) inline __m512 lane_term(__m512 a, __m512 b) noexcept {
    if constexpr (std::is_same_v<K, L1>) {
        return _mm512_castsi512_ps(
            _mm512_and_si512(_mm512_castps_si512(_mm512_sub_ps(a, b)), _mm512_set1_epi32(0x7FFF'FFFF)));
    } else if constexpr (std::is_same_v<K, L2>) {
        const __m512 d = _mm512_sub_ps(a, b);
        return mul_first(d, d);
    } else {
        return mul_first(a, b);
    }
}

}  // namespace kovra
#endif
