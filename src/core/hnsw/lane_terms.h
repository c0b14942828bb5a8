// The vector kernels' term for one index and the add that sums it, for SIMD
// code whose every lane must give the scalar loop's bits. With two NaN
// operands x86 returns the first source's NaN, and the compiler may swap the
// operands of a commutative intrinsic, so the add and the multiply are pinned
// with one-instruction asm: the accumulator first (acc + term), then the
// operands in source order, as the scalar loops compile.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <type_traits>

#include "kernels/vectors.h"

namespace kovra::lane_terms {

__attribute__((target("avx2"))) inline __m256 add_first(__m256 acc, __m256 t) noexcept {
    __m256 r;
    asm("vaddps %2, %1, %0" : "=x"(r) : "x"(acc), "x"(t));
    return r;
}
__attribute__((target("avx2"))) inline __m256 mul_first(__m256 a, __m256 b) noexcept {
    __m256 r;
    asm("vmulps %2, %1, %0" : "=x"(r) : "x"(a), "x"(b));
    return r;
}
// |a - b| for L1, (a - b)^2 for L2, a b for Cosine.
template <class K>
__attribute__((target("avx2"))) inline __m256 term(__m256 a, __m256 b) noexcept {
    if constexpr (std::is_same_v<K, L1>) {
        return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), _mm256_sub_ps(a, b));
    } else if constexpr (std::is_same_v<K, L2>) {
        const __m256 d = _mm256_sub_ps(a, b);
        return mul_first(d, d);
    } else {
        return mul_first(a, b);
    }
}

__attribute__((target("avx512f"))) inline __m512 add_first(__m512 acc, __m512 t) noexcept {
    __m512 r;
    asm("vaddps %2, %1, %0" : "=v"(r) : "v"(acc), "v"(t));
    return r;
}
__attribute__((target("avx512f"))) inline __m512 mul_first(__m512 a, __m512 b) noexcept {
    __m512 r;
    asm("vmulps %2, %1, %0" : "=v"(r) : "v"(a), "v"(b));
    return r;
}
template <class K>
__attribute__((target("avx512f"))) inline __m512 term(__m512 a, __m512 b) noexcept {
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

}  // namespace kovra::lane_terms
#endif
