/*
 * Counts the bits that two equal-length arrays of 64-bit words share, using the fastest of three
 * counters the processor can run: a portable loop, a loop on the popcount instruction, or 512-bit
 * vector popcounts. best_bit_intersection detects the processor once per process and hands out a
 * function pointer to the chosen single-pair counter. bit_intersections counts many pairs per
 * call; with AVX-512 it goes straight to a loop that runs two pairs side by side, and otherwise it
 * loops over that single-pair counter.
 */
#include "core/hnsw/bit_intersection.h"

#include <bit>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace kovra {
namespace {

// Portable counter for any target: AND each word pair, then add that word's popcount.
std::uint64_t count_plain(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < words; ++k) n += static_cast<std::uint64_t>(std::popcount(a[k] & b[k]));
    return n;
}

#if defined(__x86_64__)
// The target attribute compiles this one function for the popcount instruction without requiring
// it of the whole build; it is reached only after a run-time check finds the instruction.
__attribute__((target("popcnt"))) std::uint64_t count_popcnt(const std::uint64_t* a, const std::uint64_t* b,
                                                              std::size_t words) noexcept {
    std::uint64_t n = 0;
    for (std::size_t k = 0; k < words; ++k) n += static_cast<std::uint64_t>(__builtin_popcountll(a[k] & b[k]));
    return n;
}

// Adds the eight 64-bit lane totals through a 64-byte-aligned array, which the aligned store
// requires.
__attribute__((target("avx512f"))) inline std::uint64_t horizontal_sum(__m512i v) noexcept {
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, v);
    std::uint64_t n = 0;
    for (const std::uint64_t x : lanes) n += x;
    return n;
}

__attribute__((target("avx512f,avx512vpopcntdq"))) std::uint64_t count_avx512(const std::uint64_t* a,
                                                                              const std::uint64_t* b,
                                                                              std::size_t words) noexcept {
    __m512i sum = _mm512_setzero_si512();
    std::size_t k = 0;
    // Eight words fill one 512-bit register; the loads are unaligned, so the arrays need no
    // particular alignment.
    for (; k + 8 <= words; k += 8)
        sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a + k),
                                                                         _mm512_loadu_si512(b + k))));
    if (k < words) {
        // The 1 to 7 words left over are read through a lane mask, with masked-out lanes zeroed so
        // they add nothing. For example, words = 11 leaves k = 8 and mask (1 << 3) - 1 = 0b111.
        const __mmask8 m = static_cast<__mmask8>((1u << (words - k)) - 1);
        sum = _mm512_add_epi64(sum, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi64(m, a + k),
                                                                         _mm512_maskz_loadu_epi64(m, b + k))));
    }
    return horizontal_sum(sum);
}

// Two pairs at a time, so the popcounts of one overlap the other's loads.
__attribute__((target("avx512f,avx512vpopcntdq"))) void count_many_avx512(const std::uint64_t* const* a,
                                                                         const std::uint64_t* const* b,
                                                                         std::size_t n, std::size_t words,
                                                                         std::uint64_t* out) noexcept {
    std::size_t i = 0;
    // The loop takes pairs two at a time, and an odd last pair goes to the single-pair counter
    // below: for n = 5 it counts (0,1) and (2,3) here, and out[4] after the loop.
    for (; i + 2 <= n; i += 2) {
        __m512i s0 = _mm512_setzero_si512(), s1 = _mm512_setzero_si512();
        std::size_t k = 0;
        for (; k + 8 <= words; k += 8) {
            s0 = _mm512_add_epi64(
                s0, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a[i] + k), _mm512_loadu_si512(b[i] + k))));
            s1 = _mm512_add_epi64(s1, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_loadu_si512(a[i + 1] + k),
                                                                            _mm512_loadu_si512(b[i + 1] + k))));
        }
        if (k < words) {
            const __mmask8 m = static_cast<__mmask8>((1u << (words - k)) - 1);
            s0 = _mm512_add_epi64(s0, _mm512_popcnt_epi64(_mm512_and_si512(_mm512_maskz_loadu_epi64(m, a[i] + k),
                                                                            _mm512_maskz_loadu_epi64(m, b[i] + k))));
            s1 = _mm512_add_epi64(s1, _mm512_popcnt_epi64(_mm512_and_si512(
                                          _mm512_maskz_loadu_epi64(m, a[i + 1] + k),
                                          _mm512_maskz_loadu_epi64(m, b[i + 1] + k))));
        }
        out[i] = horizontal_sum(s0);
        out[i + 1] = horizontal_sum(s1);
    }
    if (i < n) out[i] = count_avx512(a[i], b[i], words);
}
#endif

bool has_avx512_popcount() noexcept {
#if defined(__x86_64__)
    // The function-local static runs detection once, thread-safely; both features are needed
    // because the vector popcount works on AVX-512 registers.
    static const bool has = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vpopcntdq");
    return has;
#else
    return false;
#endif
}

}  // namespace

void bit_intersections(const std::uint64_t* const* a, const std::uint64_t* const* b, std::size_t n,
                       std::size_t words, std::uint64_t* out) noexcept {
#if defined(__x86_64__)
    // Only the x86-64 path can take this branch; every other target falls through to the per-pair
    // loop below.
    if (has_avx512_popcount()) return count_many_avx512(a, b, n, words, out);
#endif
    // The counter is chosen once here, not once per pair.
    const BitIntersection count = best_bit_intersection();
    for (std::size_t i = 0; i < n; ++i) out[i] = count(a[i], b[i], words);
}

BitIntersection best_bit_intersection() noexcept {
#if defined(__x86_64__)
    // The lambda runs once per process, trying the counters from widest to plainest.
    static const BitIntersection best = [] {
        if (has_avx512_popcount()) return &count_avx512;
        if (__builtin_cpu_supports("popcnt")) return &count_popcnt;
        return &count_plain;
    }();
    return best;
#else
    return &count_plain;
#endif
}

}  // namespace kovra
