#include "kernels/spaced_word_merge.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovra {

void advance_to_common_key(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                           std::size_t& ia, std::size_t& ib) noexcept {
    std::size_t i = ia, j = ib;
    while (i < na && j < nb) {
        const std::uint32_t ka = a[i], kb = b[j];
        if (ka == kb) break;
        i += ka < kb;
        j += kb < ka;
    }
    ia = i;
    ib = j;
}

#if defined(__x86_64__)

namespace {

// Whether any of the eight keys of x equals any of the eight of y: y is
// compared in all eight rotations (four within each 128-bit half, then the
// same with the halves swapped).
__attribute__((target("avx2"))) inline bool any_equal_8x8(__m256i x, __m256i y) noexcept {
    const __m256i s = _mm256_permute2x128_si256(y, y, 1);
    __m256i eq = _mm256_or_si256(_mm256_cmpeq_epi32(x, y), _mm256_cmpeq_epi32(x, s));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x39)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(s, 0x39)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x4E)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(s, 0x4E)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(y, 0x93)));
    eq = _mm256_or_si256(eq, _mm256_cmpeq_epi32(x, _mm256_shuffle_epi32(s, 0x93)));
    return !_mm256_testz_si256(eq, eq);
}

}  // namespace

__attribute__((target("avx2"))) void advance_to_common_key_avx2(const std::uint32_t* a, std::size_t na,
                                                                const std::uint32_t* b, std::size_t nb,
                                                                std::size_t& ia, std::size_t& ib) noexcept {
    std::size_t i = ia, j = ib;
    while (i + 8 <= na && j + 8 <= nb) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + j));
        // An equal pair in the tile: the plain walk from here meets the first
        // one within these sixteen keys.
        if (any_equal_8x8(x, y)) break;
        const std::uint32_t last_a = a[i + 7], last_b = b[j + 7];
        i += last_a < last_b ? 8 : 0;
        j += last_b < last_a ? 8 : 0;
    }
    ia = i;
    ib = j;
    advance_to_common_key(a, na, b, nb, ia, ib);
}

#else

void advance_to_common_key_avx2(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                                std::size_t& ia, std::size_t& ib) noexcept {
    advance_to_common_key(a, na, b, nb, ia, ib);
}

#endif

AdvanceToCommonKey sorted_key_walk(SimdLevel level) noexcept {
    if (level >= SimdLevel::Avx2 && simd_level_supported(SimdLevel::Avx2)) return &advance_to_common_key_avx2;
    return &advance_to_common_key;
}

}  // namespace kovra
