#include "core/hnsw/bit_intersection.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovra {
namespace {

std::uint64_t count_plain(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < words; ++k) n += static_cast<std::uint64_t>(std::popcount(a[k] & b[k]));
    return n;
}

#if defined(__x86_64__)
__attribute__((target("popcnt"))) std::uint64_t count_popcnt(const std::uint64_t* a, const std::uint64_t* b,
                                                              std::size_t words) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < words; ++k) n += static_cast<std::uint64_t>(__builtin_popcountll(a[k] & b[k]));
    return n;
}

__attribute__((target("avx512f,avx512vpopcntdq"))) std::uint64_t count_avx512(const std::uint64_t* a,
                                                                              const std::uint64_t* b,
                                                                              std::size_t words) noexcept {
    __m512i sum = _mm512_setzero_si512();
    std::size_t k = 0;
    for (; k + 8 <= words; k += 8)
        sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a + k),
                                                                         _mm512_loadu_si512(b + k))));
    if (k < words) {
        const __mmask8 m = static_cast<__mmask8>((1u << (words - k)) - 1);
        sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi64(m, a + k),
                                                                         _mm512_maskz_loadu_epi64(m, b + k))));
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, sum);
    std::uint64_t n = 0;
    for (const std::uint64_t x : lanes) n += x;
    return n;
}
#endif

}  // namespace

BitIntersection best_bit_intersection() noexcept {
#if defined(__x86_64__)
    static const BitIntersection best = [] {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq")) return &count_avx512;
        if (__builtin_cpu_supports("popcnt")) return &count_popcnt;
        return &count_plain;
    }();
    return best;
#else
    return &count_plain;
#endif
}

}  // namespace kovra
