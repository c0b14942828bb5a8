/*
 * Computes distances from a few query rows to many stored vectors at once. Stored vectors are
 * packed transposed in blocks of kLanes, and each block holds, for each dimension, one float per
 * vector, so a single vector load reads the same coordinate of kLanes vectors. reset fixes the
 * dimension and empties the store, and append adds vectors one at a time. distances runs a kernel
 * chosen once per distance type for the CPU (AVX-512, AVX2 or plain loops) over groups of rows and
 * pairs of blocks, then turns the per-lane sums into L1, L2 or cosine distances.
 */
#include "core/hnsw/packed_lanes.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "kernels/vector_lane_terms.h"
#include "kernels/vectors.h"
#include "utils/ordered_float_ops.h"

namespace kovra {

namespace {

constexpr std::size_t kLanes = PackedLanes::kLanes;
// One kernel call covers at most kMaxRows rows against kMaxBlocks blocks, which sizes the sums
// buffer in distances: 8 * 2 * kLanes floats.
constexpr std::size_t kMaxRows = 8;
constexpr std::size_t kMaxBlocks = 2;

// Asks GCC to unroll the loop that follows, so the fixed-size loops over rows, blocks and halves
// become straight-line code.
#define KOVRA_UNROLL _Pragma("GCC unroll 16")

// The plain form: every lane's loop written out.
template <class K, std::size_t R, std::size_t B>
void sums_portable(const float* const* rows, const float* block, std::size_t dim, float* sums) noexcept {
    // Each accumulator starts at -0.0f, the value that adding x to leaves exactly x, even when x
    // is -0.
    float acc[R][B][kLanes];
    for (auto& r : acc)
        for (auto& b : r)
            for (float& x : b) x = -0.0f;
    for (std::size_t k = 0; k < dim; ++k)
        for (std::size_t r = 0; r < R; ++r) {
            const float a = rows[r][k];
            for (std::size_t b = 0; b < B; ++b)
                for (std::size_t l = 0; l < kLanes; ++l) {
                    // Within the blocks handed in, dimension k of lane l in block b sits at (b *
                    // dim + k) * kLanes + l; for example dim 3, b 1, k 2, l 5 gives (3 + 2) * 16 +
                    // 5 = 85.
                    const float x = block[(b * dim + k) * kLanes + l];
                    float& s = acc[r][b][l];
                    if constexpr (std::is_same_v<K, L1>) {
                        s = add_first(s, std::fabs(a - x));
                    } else if constexpr (std::is_same_v<K, L2>) {
                        const float d = a - x;
                        s = add_first(s, d * d);
                    } else {
                        s = add_first(s, mul_first(a, x));
                    }
                }
        }
    // Sums leave in the order row, then block, then lane: sums[(r * B + b) * kLanes + l], the
    // layout distances reads back.
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t b = 0; b < B; ++b)
            for (std::size_t l = 0; l < kLanes; ++l) sums[(r * B + b) * kLanes + l] = acc[r][b][l];
}

#if defined(__x86_64__)

// A block of sixteen lanes is two 256-bit halves.
template <class K, std::size_t R, std::size_t B>
__attribute__((target("avx2"))) void sums_avx2(const float* const* rows, const float* block, std::size_t dim,
                                               float* sums) noexcept {
    __m256 acc[R][B][2];
    KOVRA_UNROLL
    for (auto& r : acc)
        for (auto& b : r) b[0] = b[1] = _mm256_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        __m256 x[B][2];
        KOVRA_UNROLL
        for (std::size_t b = 0; b < B; ++b) {
            x[b][0] = _mm256_loadu_ps(block + (b * dim + k) * kLanes);
            x[b][1] = _mm256_loadu_ps(block + (b * dim + k) * kLanes + 8);
        }
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r) {
            // The row's coordinate k is copied into every lane, so each lane adds the term against
            // a different stored vector.
            const __m256 a = _mm256_broadcast_ss(rows[r] + k);
            KOVRA_UNROLL
            for (std::size_t b = 0; b < B; ++b) {
                acc[r][b][0] = add_first(acc[r][b][0], lane_term<K>(a, x[b][0]));
                acc[r][b][1] = add_first(acc[r][b][1], lane_term<K>(a, x[b][1]));
            }
        }
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t b = 0; b < B; ++b) {
            _mm256_storeu_ps(sums + (r * B + b) * kLanes, acc[r][b][0]);
            _mm256_storeu_ps(sums + (r * B + b) * kLanes + 8, acc[r][b][1]);
        }
}

// The first eight lanes of one block only, for a last block that is at most
// half full.
template <class K, std::size_t R>
__attribute__((target("avx2"))) void half_sums_avx2(const float* const* rows, const float* block, std::size_t dim,
                                                    float* sums) noexcept {
    // Writes only the first eight sums of each row's kLanes-long slot; distances uses this form
    // only when at most eight lanes of the block hold vectors, so the unwritten half is never
    // read.
    __m256 acc[R];
    KOVRA_UNROLL
    for (__m256& a : acc) a = _mm256_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        const __m256 x = _mm256_loadu_ps(block + k * kLanes);
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r)
            acc[r] = add_first(acc[r], lane_term<K>(_mm256_broadcast_ss(rows[r] + k), x));
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r) _mm256_storeu_ps(sums + r * kLanes, acc[r]);
}

template <class K, std::size_t R, std::size_t B>
__attribute__((target("avx512f"))) void sums_avx512(const float* const* rows, const float* block, std::size_t dim,
                                                    float* sums) noexcept {
    __m512 acc[R][B];
    KOVRA_UNROLL
    for (auto& r : acc)
        for (__m512& b : r) b = _mm512_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        __m512 x[B];
        KOVRA_UNROLL
        for (std::size_t b = 0; b < B; ++b) x[b] = _mm512_loadu_ps(block + (b * dim + k) * kLanes);
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r) {
            const __m512 a = _mm512_set1_ps(rows[r][k]);
            KOVRA_UNROLL
            for (std::size_t b = 0; b < B; ++b) acc[r][b] = add_first(acc[r][b], lane_term<K>(a, x[b]));
        }
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t b = 0; b < B; ++b) _mm512_storeu_ps(sums + (r * B + b) * kLanes, acc[r][b]);
}
#endif

using SumsFn = void (*)(const float* const*, const float*, std::size_t, float*) noexcept;

// The kernel for r rows (1 or kMaxRows... any of 1, 2, 4, 8) against b blocks.
template <class K>
struct Kernels {
    // Indexed by the pick computed in distances (0 to 3 for 1, 2, 4 or 8 rows) and by the number
    // of blocks minus one.
    SumsFn fn[4][kMaxBlocks];  // rows 1, 2, 4, 8
    SumsFn half[4];            // null: the whole block instead

    template <std::size_t R, std::size_t B>
    static SumsFn pick(int level) noexcept {
#if defined(__x86_64__)
        if (level == 2) return &sums_avx512<K, R, B>;
        if (level == 1) return &sums_avx2<K, R, B>;
#endif
        (void)level;
        return &sums_portable<K, R, B>;
    }
    template <std::size_t R>
    static SumsFn pick_half(int level) noexcept {
#if defined(__x86_64__)
        // AVX-512 machines take the AVX2 half kernel as well, since level 2 also satisfies this
        // test.
        if (level >= 1) return &half_sums_avx2<K, R>;
#endif
        (void)level;
        // On the plain level there is no half form, and distances falls back to the whole-block
        // kernel.
        return nullptr;
    }

    explicit Kernels(int level) noexcept
        : fn{{pick<1, 1>(level), pick<1, 2>(level)},
             {pick<2, 1>(level), pick<2, 2>(level)},
             {pick<4, 1>(level), pick<4, 2>(level)},
             {pick<8, 1>(level), pick<8, 2>(level)}},
          half{pick_half<1>(level), pick_half<2>(level), pick_half<4>(level), pick_half<8>(level)} {}
};

// Returns 2 for AVX-512F, 1 for AVX2 and 0 otherwise; on anything other than x86-64 the result is
// always 0.
int machine_level() noexcept {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512f")) return 2;
    if (__builtin_cpu_supports("avx2")) return 1;
#endif
    return 0;
}

template <class K>
const Kernels<K>& kernels() noexcept {
    // A function-local static, built once per distance type and thread-safely, so the CPU check
    // runs only on the first call.
    static const Kernels<K> k(machine_level());
    return k;
}

}  // namespace

// Keeps the allocated storage: lanes past count_ in the last block may hold stale values, which
// are computed over but never copied out.
void PackedLanes::reset(std::size_t dim) noexcept {
    dim_ = dim;
    count_ = 0;
}

// Needs reset first and dim_ floats at values. For example, dim 4 and count_ 17 give block 1 and
// lane 1: storage grows to 2 * 64 floats and the writes land at 65, 81, 97 and 113, one kLanes
// stride per dimension.
void PackedLanes::append(const float* values, float norm) {
    const std::size_t block = count_ / kLanes;
    const std::size_t lane = count_ % kLanes;
    const std::size_t block_floats = dim_ * kLanes;
    if (blocks_.size() < (block + 1) * block_floats) blocks_.resize((block + 1) * block_floats);
    float* b = blocks_.data() + block * block_floats + lane;
    for (std::size_t k = 0; k < dim_; ++k) b[k * kLanes] = values[k];
    if (norms_.size() <= count_) norms_.resize(count_ + 1);
    norms_[count_] = norm;
    ++count_;
}

template <class K>
void PackedLanes::distances(std::span<const float* const> rows, const float* row_norms, float* out) const {
    // Nothing at all is written to out when the store or the row set is empty.
    if (count_ == 0 || rows.empty()) return;
    const Kernels<K>& ks = kernels<K>();
    alignas(64) float sums[kMaxRows * kMaxBlocks * kLanes];
    const std::size_t n_blocks = (count_ + kLanes - 1) / kLanes;
    const std::size_t block_floats = dim_ * kLanes;
    for (std::size_t r0 = 0; r0 < rows.size();) {
        const std::size_t left = rows.size() - r0;
        // Rows go in the largest group of 1, 2, 4 or 8 that fits; for example 13 rows run as 8,
        // then 4, then 1.
        const std::size_t pick = left >= 8 ? 3 : left >= 4 ? 2 : left >= 2 ? 1 : 0;
        const std::size_t nr = std::size_t{1} << pick;
        for (std::size_t b0 = 0; b0 < n_blocks; b0 += kMaxBlocks) {
            // Blocks go in pairs, with an odd last block alone; for example 5 blocks run as 0-1,
            // 2-3, then 4.
            const std::size_t nb = std::min(kMaxBlocks, n_blocks - b0);
            // With nb == 1 this is the last block; for example count_ 70 leaves 70 - 64 = 6
            // vectors in block 4, at most eight, so the half kernel runs when one exists.
            const bool half_full = nb == 1 && count_ - b0 * kLanes <= kLanes / 2 && ks.half[pick];
            (half_full ? ks.half[pick] : ks.fn[pick][nb - 1])(rows.data() + r0, blocks_.data() + b0 * block_floats,
                                                              dim_, sums);
            for (std::size_t r = 0; r < nr; ++r)
                for (std::size_t b = 0; b < nb; ++b) {
                    const std::size_t first = (b0 + b) * kLanes;
                    // The last block may be partly filled, so only its occupied lanes are copied.
                    const std::size_t n = std::min(kLanes, count_ - first);
                    const float* s = sums + (r * nb + b) * kLanes;
                    float* o = out + (r0 + r) * count_ + first;
                    for (std::size_t l = 0; l < n; ++l) {
                        // L1 keeps the sum of absolute differences, L2 takes the square root of
                        // the summed squares, and Cosine combines the dot product with the row's
                        // and the stored vector's norms.
                        if constexpr (std::is_same_v<K, L1>)
                            o[l] = s[l];
                        else if constexpr (std::is_same_v<K, L2>)
                            o[l] = std::sqrt(s[l]);
                        else
                            o[l] = Cosine::from_sums(row_norms[r0 + r], norms_[first + l], s[l]);
                    }
                }
        }
        r0 += nr;
    }
}

// These three are the only instantiations, so callers can use distances with L1, L2 or Cosine and
// no other kernel.
template void PackedLanes::distances<L1>(std::span<const float* const>, const float*, float*) const;
template void PackedLanes::distances<L2>(std::span<const float* const>, const float*, float*) const;
template void PackedLanes::distances<Cosine>(std::span<const float* const>, const float*, float*) const;

}  // namespace kovra
