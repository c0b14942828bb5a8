// Vectorised across pairs: lane l of a block holds candidate 16 b + l, and the
// accumulator of (row, lane) receives the terms of that one pair in index
// order, starting from -0.0f, with the same float operations the scalar
// kernel uses (a - b, |x| as a sign-bit clear, x * x, a * b, no fused
// multiply-add). Each lane therefore ends with exactly the scalar sum.
//
// NaN results too: when both operands of an add or multiply are NaN, x86
// returns the first source's NaN, and the scalar loop compiles to
// acc = acc + term and a * b with the row value first. The compiler may swap
// the operands of commutative vector intrinsics, so the adds and multiplies
// are the operand-first forms of ordered_float_ops.h.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "core/exact/fast_paths.h"
#include "kernels/vector_lane_terms.h"
#include "utils/ordered_float_ops.h"

namespace kovra {
namespace {

constexpr std::size_t kLanes = VectorBlockScorer::kLanes;
// Rows summed together per pass: as many accumulators as keep the adder busy
// without spilling (AVX-512, 32 registers: 8 rows x 2 blocks; the others, 16
// registers: 4 rows x 1 block).
constexpr std::size_t kQuad = 4;
constexpr std::size_t kAvx512Rows = 8;
constexpr std::size_t kMaxRowsPerCall = 8;
constexpr std::size_t kMaxBlocksPerCall = 2;

template <VectorMetric M>
using MetricKernel = std::conditional_t<M == VectorMetric::L1, L1, std::conditional_t<M == VectorMetric::L2, L2, Cosine>>;

// The row and lane loops must unroll completely, or the accumulators live on
// the stack and every add waits for a store to come back.
#define KOVRA_UNROLL _Pragma("GCC unroll 16")

// Squared norm of the dim values v[k * step], summed as
// Cosine::array_distance sums it.
float squared_norm(const float* v, std::size_t step, std::size_t dim) noexcept {
    float s = -0.0f;
    for (std::size_t k = 0; k < dim; ++k) s = add_first(s, v[k * step] * v[k * step]);
    return s;
}

// Where value k of row r lies: rows[r][k], or, for rows read from the packed
// candidates (kPacked), rows[0][k * kLanes + r]: the R rows are neighbouring
// lanes of one block, so one pointer serves them all.
template <bool kPacked>
inline const float* row_value(const float* const* rows, std::size_t r, std::size_t k) noexcept {
    if constexpr (kPacked) return rows[0] + k * kLanes + r;
    else return rows[r] + k;
}

// sums[r * kLanes + l] = the sum of row r against lane l, for R rows.
#if defined(__x86_64__)
template <VectorMetric M, std::size_t R, bool kPacked>
void block_sums_portable(const float* const* rows, const float* block, std::size_t dim, float* sums) noexcept {
    __m128 acc[R][4];
    KOVRA_UNROLL
    for (auto& r : acc)
        for (__m128& x : r) x = _mm_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        const float* b = block + k * kLanes;
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r) {
            const __m128 a = _mm_set1_ps(*row_value<kPacked>(rows, r, k));
            KOVRA_UNROLL
            for (std::size_t q = 0; q < 4; ++q)
                acc[r][q] = add_first(acc[r][q], lane_term<MetricKernel<M>>(a, _mm_loadu_ps(b + 4 * q)));
        }
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t q = 0; q < 4; ++q) _mm_storeu_ps(sums + r * kLanes + 4 * q, acc[r][q]);
}
#else
template <VectorMetric M, std::size_t R, bool kPacked>
void block_sums_portable(const float* const* rows, const float* block, std::size_t dim, float* sums) noexcept {
    float acc[R][kLanes];
    for (auto& r : acc)
        for (float& x : r) x = -0.0f;
    for (std::size_t k = 0; k < dim; ++k) {
        const float* b = block + k * kLanes;
        for (std::size_t r = 0; r < R; ++r) {
            const float a = *row_value<kPacked>(rows, r, k);
            for (std::size_t l = 0; l < kLanes; ++l) {
                if constexpr (M == VectorMetric::L1) {
                    acc[r][l] += std::fabs(a - b[l]);
                } else if constexpr (M == VectorMetric::L2) {
                    const float d = a - b[l];
                    acc[r][l] += d * d;
                } else {
                    acc[r][l] += a * b[l];
                }
            }
        }
    }
    std::memcpy(sums, acc, sizeof acc);
}
#endif

#if defined(__x86_64__)
template <VectorMetric M, std::size_t R, bool kPacked>
__attribute__((target("avx2"))) void block_sums_avx2(const float* const* rows, const float* block, std::size_t dim,
                                                     float* sums) noexcept {
    __m256 acc[R][2];
    KOVRA_UNROLL
    for (auto& r : acc) r[0] = r[1] = _mm256_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        const __m256 b0 = _mm256_loadu_ps(block + k * kLanes);
        const __m256 b1 = _mm256_loadu_ps(block + k * kLanes + 8);
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r) {
            const __m256 a = _mm256_broadcast_ss(row_value<kPacked>(rows, r, k));
            acc[r][0] = add_first(acc[r][0], lane_term<MetricKernel<M>>(a, b0));
            acc[r][1] = add_first(acc[r][1], lane_term<MetricKernel<M>>(a, b1));
        }
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r) {
        _mm256_storeu_ps(sums + r * kLanes, acc[r][0]);
        _mm256_storeu_ps(sums + r * kLanes + 8, acc[r][1]);
    }
}

// Two neighbouring blocks at once (the second dim * kLanes floats on), so
// each broadcast row value feeds two vectors.
template <VectorMetric M, std::size_t R, bool kPacked>
__attribute__((target("avx512f"))) void block_sums_avx512(const float* const* rows, const float* block,
                                                          std::size_t dim, float* sums) noexcept {
    const float* next = block + dim * kLanes;
    __m512 acc[R][2];
    KOVRA_UNROLL
    for (auto& r : acc) r[0] = r[1] = _mm512_set1_ps(-0.0f);
    for (std::size_t k = 0; k < dim; ++k) {
        const __m512 b0 = _mm512_loadu_ps(block + k * kLanes);
        const __m512 b1 = _mm512_loadu_ps(next + k * kLanes);
        KOVRA_UNROLL
        for (std::size_t r = 0; r < R; ++r) {
            const __m512 a = _mm512_set1_ps(*row_value<kPacked>(rows, r, k));
            acc[r][0] = add_first(acc[r][0], lane_term<MetricKernel<M>>(a, b0));
            acc[r][1] = add_first(acc[r][1], lane_term<MetricKernel<M>>(a, b1));
        }
    }
    KOVRA_UNROLL
    for (std::size_t r = 0; r < R; ++r) {
        _mm512_storeu_ps(sums + r * 2 * kLanes, acc[r][0]);
        _mm512_storeu_ps(sums + r * 2 * kLanes + kLanes, acc[r][1]);
    }
}
#endif

using BlockSums = void (*)(const float* const*, const float*, std::size_t, float*) noexcept;
// Sums of `rows_per_call` rows against `blocks` neighbouring blocks (row r,
// block j, lane l at sums[(r * blocks + j) * kLanes + l]), and of a single
// row for the rows left over; rows given one pointer each, or (packed) as
// neighbouring lanes of one packed block.
struct BlockKernel {
    BlockSums sums;
    BlockSums packed_sums;
    std::size_t rows_per_call;
    BlockSums single;
    BlockSums packed_single;
    std::size_t blocks;
};

template <VectorMetric M>
BlockKernel block_sums_for(SimdLevel level) noexcept {
#if defined(__x86_64__)
    if (level == SimdLevel::Avx512)
        return {&block_sums_avx512<M, kAvx512Rows, false>, &block_sums_avx512<M, kAvx512Rows, true>, kAvx512Rows,
                &block_sums_avx512<M, 1, false>, &block_sums_avx512<M, 1, true>, 2};
    if (level == SimdLevel::Avx2)
        return {&block_sums_avx2<M, kQuad, false>, &block_sums_avx2<M, kQuad, true>, kQuad,
                &block_sums_avx2<M, 1, false>, &block_sums_avx2<M, 1, true>, 1};
#endif
    (void)level;
    return {&block_sums_portable<M, kQuad, false>, &block_sums_portable<M, kQuad, true>, kQuad,
            &block_sums_portable<M, 1, false>, &block_sums_portable<M, 1, true>, 1};
}

BlockKernel block_sums_for(VectorMetric m, SimdLevel level) noexcept {
    switch (m) {
        case VectorMetric::L1: return block_sums_for<VectorMetric::L1>(level);
        case VectorMetric::L2: return block_sums_for<VectorMetric::L2>(level);
        case VectorMetric::Cosine: return block_sums_for<VectorMetric::Cosine>(level);
    }
    return block_sums_for<VectorMetric::L1>(level);
}


// One row's 16 lane sums turned into distances, as the kernels finish them.
#if defined(__x86_64__)
void l2_lanes(const float* sums, float* dist) noexcept {
    for (std::size_t q = 0; q < kLanes; q += 4) _mm_store_ps(dist + q, _mm_sqrt_ps(_mm_load_ps(sums + q)));
}

// 1 - dot / (sqrt(nb) * sqrt(na)), or 1 where either squared norm is zero.
void cosine_lanes(const float* sums, float na, float root_a, const float* nb, const float* root_b,
                  float* dist) noexcept {
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 ra = _mm_set1_ps(root_a);
    const __m128 a_zero = _mm_cmpeq_ps(_mm_set1_ps(na), _mm_setzero_ps());
    for (std::size_t q = 0; q < kLanes; q += 4) {
        const __m128 den = mul_first(_mm_loadu_ps(root_b + q), ra);
        const __m128 d = _mm_sub_ps(one, _mm_div_ps(_mm_load_ps(sums + q), den));
        const __m128 zero = _mm_or_ps(a_zero, _mm_cmpeq_ps(_mm_loadu_ps(nb + q), _mm_setzero_ps()));
        _mm_store_ps(dist + q, _mm_or_ps(_mm_and_ps(zero, one), _mm_andnot_ps(zero, d)));
    }
}
#else
void l2_lanes(const float* sums, float* dist) noexcept {
    for (std::size_t l = 0; l < kLanes; ++l) dist[l] = std::sqrt(sums[l]);
}

void cosine_lanes(const float* sums, float na, float root_a, const float* nb, const float* root_b,
                  float* dist) noexcept {
    for (std::size_t l = 0; l < kLanes; ++l)
        dist[l] = (na == 0.0f || nb[l] == 0.0f) ? 1.0f : 1.0f - sums[l] / (root_b[l] * root_a);
}
#endif

}  // namespace

bool VectorBlockScorer::applies(std::span<const Vector> rows, std::span<const Vector> cands) noexcept {
    const std::span<const Vector> first = rows.empty() ? cands : rows;
    if (first.empty()) return false;
    const std::size_t dim = first[0].size();
    if (dim == 0) return false;
    auto same = [dim](const Vector& v) { return v.size() == dim; };
    return std::all_of(rows.begin(), rows.end(), same) && std::all_of(cands.begin(), cands.end(), same);
}

VectorBlockScorer::VectorBlockScorer(VectorMetric metric, std::span<const Vector> rows, std::span<const Vector> cands,
                                     SimdLevel level)
    : metric_(metric), level_(simd_level_supported(level) ? level : SimdLevel::Portable), n_rows_(rows.size()) {
    dim_ = !rows.empty() ? rows[0].size() : (!cands.empty() ? cands[0].size() : 0);
    owned_ = std::make_unique<const VectorBlocks>(VectorBlocks::pack(cands, dim_));
    cands_ = owned_.get();
    rows_packed_ = rows.data() == cands.data() && rows.size() == cands.size();
    if (!rows_packed_) row_vectors_ = rows;
    take_norms();
}

VectorBlockScorer::VectorBlockScorer(VectorMetric metric, const VectorBlocks& items, SimdLevel level)
    : metric_(metric),
      level_(simd_level_supported(level) ? level : SimdLevel::Portable),
      dim_(items.dim()),
      n_rows_(items.size()),
      cands_(&items) {
    take_norms();
}

void VectorBlockScorer::take_norms() {
    if (metric_ != VectorMetric::Cosine) return;
    // Square roots taken once per item: sqrt is exact to the bit, so the
    // product of two cached roots is the product the kernel forms.
    row_norms_.resize(n_rows_);
    row_roots_.resize(n_rows_);
    for (std::size_t r = 0; r < n_rows_; ++r) {
        row_norms_[r] = rows_packed_ ? squared_norm(cands_->item(r), kLanes, dim_)
                                     : squared_norm(row_vectors_[r].data(), 1, dim_);
        row_roots_[r] = std::sqrt(row_norms_[r]);
    }
    // Padded to whole blocks so a block's lanes load at once.
    cand_norms_.assign(cands_->block_count() * kLanes, 1.0f);
    cand_roots_.assign(cands_->block_count() * kLanes, 1.0f);
    for (std::size_t c = 0; c < cands_->size(); ++c) {
        cand_norms_[c] = squared_norm(cands_->item(c), kLanes, dim_);
        cand_roots_[c] = std::sqrt(cand_norms_[c]);
    }
}

void VectorBlockScorer::score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
                              std::size_t stride) const {
    if (c0 >= c1 || rows == 0) return;
    const BlockKernel kernel = block_sums_for(metric_, level_);
    const std::size_t group = kernel.rows_per_call;
    const std::size_t nb = kernel.blocks;
    alignas(64) float sums[kMaxRowsPerCall * kMaxBlocksPerCall * kLanes];
    alignas(64) float dist[kLanes];
    // A kernel taking two blocks may be handed the zero block past the last.
    for (std::size_t b = c0 / kLanes; b * kLanes < c1; b += nb) {
        const float* blk = cands_->block(b);
        for (std::size_t rq = 0; rq < rows;) {
            // Full groups, then the rows left over one by one. Rows read from
            // the packed candidates go by groups that lie in one block (all
            // of them when the rows start at a group's multiple, as the edge
            // loop's do).
            const std::size_t first = r0 + rq;
            const bool whole = rows - rq >= group && (!rows_packed_ || first % kLanes + group <= kLanes);
            const std::size_t nq = whole ? group : 1;
            const float* ptrs[kMaxRowsPerCall];
            if (rows_packed_) {
                ptrs[0] = cands_->item(first);
                (whole ? kernel.packed_sums : kernel.packed_single)(ptrs, blk, dim_, sums);
            } else {
                for (std::size_t r = 0; r < nq; ++r) ptrs[r] = row_vectors_[first + r].data();
                (whole ? kernel.sums : kernel.single)(ptrs, blk, dim_, sums);
            }
            for (std::size_t r = 0; r < nq; ++r) {
                const std::size_t row = r0 + rq + r;
                for (std::size_t j = 0; j < nb && (b + j) * kLanes < c1; ++j) {
                    const std::size_t bj = b + j;
                    const float* s = sums + (r * nb + j) * kLanes;
                    switch (metric_) {
                        case VectorMetric::L1: std::memcpy(dist, s, sizeof dist); break;
                        case VectorMetric::L2: l2_lanes(s, dist); break;
                        case VectorMetric::Cosine:
                            cosine_lanes(s, row_norms_[row], row_roots_[row], cand_norms_.data() + bj * kLanes,
                                         cand_roots_.data() + bj * kLanes, dist);
                            break;
                    }
                    // lane l of block bj goes to o[bj * kLanes + l - c0]
                    const std::size_t lane_lo = std::max(c0, bj * kLanes) - bj * kLanes;
                    const std::size_t lane_hi = std::min(c1, (bj + 1) * kLanes) - bj * kLanes;
                    float* o = out + (rq + r) * stride + bj * kLanes - c0;
                    std::memcpy(o + lane_lo, dist + lane_lo, (lane_hi - lane_lo) * sizeof(float));
                }
            }
            rq += nq;
        }
    }
}

}  // namespace kovra
