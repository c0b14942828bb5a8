#include "core/hnsw/vector_lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

#include "kernels/vector_lane_terms.h"
#include "kernels/vectors.h"

namespace kovra {

#if defined(__x86_64__)
namespace {

constexpr std::size_t kLanes = 8;
// Pairs per pass of the kernel: two groups of eight keep two accumulator
// chains in flight, so the adder does not wait on its own latency.
constexpr std::size_t kGroups = 2;

#define KOVRA_UNROLL _Pragma("GCC unroll 8")


// r[j] holds eight values of pair j; afterwards r[k] holds value k of every pair.
__attribute__((target("avx2"))) inline void transpose8(__m256 r[8]) noexcept {
    const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps(t0, t2, 0x44), s1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 s2 = _mm256_shuffle_ps(t1, t3, 0x44), s3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 s4 = _mm256_shuffle_ps(t4, t6, 0x44), s5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 s6 = _mm256_shuffle_ps(t5, t7, 0x44), s7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
}

// Eight rows' values k .. k + 7 transposed: out[i] holds value k + i of
// every row. The 128-bit halves are exchanged by loads and blends (blends
// run on every vector port), the rest within halves by unpacks.
__attribute__((target("avx2"))) inline void load_transposed8(const float* const* rows, std::size_t k,
                                                             __m256 out[8]) noexcept {
    __m256 u[4], v[4];
    KOVRA_UNROLL
    for (std::size_t i = 0; i < 4; ++i) {
        u[i] = _mm256_blend_ps(_mm256_loadu_ps(rows[i] + k),
                               _mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows[i + 4] + k)), 0xF0);
        v[i] = _mm256_blend_ps(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(rows[i] + k + 4)),
                               _mm256_loadu_ps(rows[i + 4] + k), 0xF0);
    }
    const __m256 t0 = _mm256_unpacklo_ps(u[0], u[1]), t1 = _mm256_unpackhi_ps(u[0], u[1]);
    const __m256 t2 = _mm256_unpacklo_ps(u[2], u[3]), t3 = _mm256_unpackhi_ps(u[2], u[3]);
    out[0] = _mm256_shuffle_ps(t0, t2, 0x44);
    out[1] = _mm256_shuffle_ps(t0, t2, 0xEE);
    out[2] = _mm256_shuffle_ps(t1, t3, 0x44);
    out[3] = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 w0 = _mm256_unpacklo_ps(v[0], v[1]), w1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 w2 = _mm256_unpacklo_ps(v[2], v[3]), w3 = _mm256_unpackhi_ps(v[2], v[3]);
    out[4] = _mm256_shuffle_ps(w0, w2, 0x44);
    out[5] = _mm256_shuffle_ps(w0, w2, 0xEE);
    out[6] = _mm256_shuffle_ps(w1, w3, 0x44);
    out[7] = _mm256_shuffle_ps(w1, w3, 0xEE);
}

// One vector against G groups of eight rows, the rows' values transposed
// before the terms are formed (query first); only whole blocks of eight
// values, the caller adds the rest.
template <class K, std::size_t G>
__attribute__((target("avx2"))) std::size_t query_lane_sums(const float* query, const float* const* rows,
                                                            std::size_t dim, __m256* acc) noexcept {
    std::size_t k = 0;
    for (; k + kLanes <= dim; k += kLanes) {
        KOVRA_UNROLL
        for (std::size_t g = 0; g < G; ++g) {
            __m256 c[kLanes];
            load_transposed8(rows + g * kLanes, k, c);
            KOVRA_UNROLL
            for (std::size_t i = 0; i < kLanes; ++i)
                acc[g] = add_first(acc[g], lane_term<K>(_mm256_broadcast_ss(query + k + i), c[i]));
        }
    }
    return k;
}

// sums[8 g + j] = the accumulated terms of pair 8 g + j, for G groups of
// eight pairs; pair j is (first(j), second[j]), first(j) being first[j], or
// first[0] for every pair when Shared. The last partial block of eight
// indices is read through a mask, so nothing past a vector's end is touched.
template <class K, std::size_t G, bool Shared>
__attribute__((target("avx2"))) void lane_sums(const float* const* first, const float* const* second, std::size_t dim,
                                               float* sums) noexcept {
    __m256 acc[G];
    KOVRA_UNROLL
    for (__m256& a : acc) a = _mm256_set1_ps(-0.0f);
    std::size_t k = 0;
    if constexpr (Shared) {
        k = query_lane_sums<K, G>(first[0], second, dim, acc);
    } else {
        for (; k + kLanes <= dim; k += kLanes) {
            KOVRA_UNROLL
            for (std::size_t g = 0; g < G; ++g) {
                __m256 r[kLanes];
                KOVRA_UNROLL
                for (std::size_t j = 0; j < kLanes; ++j)
                    r[j] = lane_term<K>(_mm256_loadu_ps(first[g * kLanes + j] + k),
                                   _mm256_loadu_ps(second[g * kLanes + j] + k));
                transpose8(r);
                KOVRA_UNROLL
                for (std::size_t i = 0; i < kLanes; ++i) acc[g] = add_first(acc[g], r[i]);
            }
        }
    }
    if (k < dim) {
        const std::size_t rest = dim - k;
        const __m256i mask =
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(rest)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        KOVRA_UNROLL
        for (std::size_t g = 0; g < G; ++g) {
            __m256 r[kLanes];
            KOVRA_UNROLL
            for (std::size_t j = 0; j < kLanes; ++j)
                r[j] = lane_term<K>(_mm256_maskload_ps((Shared ? first[0] : first[g * kLanes + j]) + k, mask),
                               _mm256_maskload_ps(second[g * kLanes + j] + k, mask));
            transpose8(r);
            for (std::size_t i = 0; i < rest; ++i) acc[g] = add_first(acc[g], r[i]);
        }
    }
    KOVRA_UNROLL
    for (std::size_t g = 0; g < G; ++g) _mm256_storeu_ps(sums + g * kLanes, acc[g]);
}

// Both entry points: passes of up to two groups, lanes past the last pair
// repeating the first pair (their sums are dropped).
template <class K, bool Shared>
void lane_distances(std::size_t dim, const float* const* first, std::span<const float* const> second,
                    const float* first_norms, const float* second_norms, float* out) noexcept {
    constexpr std::size_t kPass = kGroups * kLanes;
    alignas(32) float sums[kPass];
    const float* a[kPass];
    const float* b[kPass];
    for (std::size_t start = 0; start < second.size(); start += kPass) {
        const std::size_t n = std::min(kPass, second.size() - start);
        for (std::size_t j = 0; j < kPass; ++j) {
            const std::size_t i = start + (j < n ? j : 0);
            a[j] = Shared ? first[0] : first[i];
            b[j] = second[i];
        }
        if (n > kLanes)
            lane_sums<K, kGroups, Shared>(a, b, dim, sums);
        else
            lane_sums<K, 1, Shared>(a, b, dim, sums);
        for (std::size_t j = 0; j < n; ++j) {
            const std::size_t i = start + j;
            if constexpr (std::is_same_v<K, L1>)
                out[i] = sums[j];
            else if constexpr (std::is_same_v<K, L2>)
                out[i] = std::sqrt(sums[j]);
            else
                out[i] = Cosine::from_sums(Shared ? first_norms[0] : first_norms[i], second_norms[i], sums[j]);
        }
    }
}

}  // namespace

bool vector_lanes_available() noexcept {
    static const bool available = __builtin_cpu_supports("avx2");
    return available;
}

template <class K>
void vector_lane_distances(std::size_t dim, std::span<const float* const> first, std::span<const float* const> second,
                           const float* first_norms, const float* second_norms, float* out) noexcept {
    lane_distances<K, false>(dim, first.data(), second, first_norms, second_norms, out);
}

template <class K>
void vector_lane_distances_from(std::size_t dim, const float* query, float query_norm,
                                std::span<const float* const> rows, const float* row_norms, float* out) noexcept {
    lane_distances<K, true>(dim, &query, rows, &query_norm, row_norms, out);
}

#else

bool vector_lanes_available() noexcept { return false; }

template <class K>
void vector_lane_distances(std::size_t, std::span<const float* const>, std::span<const float* const>, const float*,
                           const float*, float*) noexcept {}
template <class K>
void vector_lane_distances_from(std::size_t, const float*, float, std::span<const float* const>, const float*,
                                float*) noexcept {}

#endif

#define KOVRA_LANE_KINDS(K)                                                                                       \
    template void vector_lane_distances<K>(std::size_t, std::span<const float* const>, std::span<const float* const>, \
                                           const float*, const float*, float*) noexcept;                             \
    template void vector_lane_distances_from<K>(std::size_t, const float*, float, std::span<const float* const>,      \
                                                const float*, float*) noexcept;
KOVRA_LANE_KINDS(L1)
KOVRA_LANE_KINDS(L2)
KOVRA_LANE_KINDS(Cosine)
#undef KOVRA_LANE_KINDS

}  // namespace kovra
