// TanimotoReal with the dot product over the row item's non-zero positions.
//
// Why skipping is exact: the full loop adds a[i] * b[i] for every i < n into
// one accumulator from -0.0f. Where a[i] is +-0 and b[i] is finite the term is
// a zero. Adding a zero changes nothing except on a -0 accumulator, and the
// accumulator is -0 only while every term so far was -0; once a term that is
// not -0 has been added it never becomes -0 again (round to nearest gives -0
// only for -0 + -0). So the sum over the kept terms equals the full sum
// whenever it is not -0. Two cases go back to the full loop: a candidate with
// any non-finite value (0 * inf is NaN, not a zero), and a kept sum of -0,
// whose sign depends on the skipped zeros.
#include <algorithm>
#include <bit>
#include <cmath>

#include "core/exact/fast_paths.h"
#include "utils/ordered_float_ops.h"

namespace kovra {
namespace {

bool all_finite(std::span<const float> v) noexcept {
    return std::all_of(v.begin(), v.end(), [](float x) { return std::isfinite(x); });
}

}  // namespace

bool SparseRealScorer::applies(std::span<const RealFingerprint> rows) noexcept {
    std::size_t total = 0, nonzero = 0;
    for (const RealFingerprint& f : rows) {
        total += f.size();
        for (float x : f.values()) nonzero += (x != 0.0f);
    }
    return total > 0 && nonzero * 2 <= total;
}

SparseRealScorer::SparseRealScorer(std::span<const RealFingerprint> rows, std::span<const RealFingerprint> cands)
    : rows_(rows), cands_(cands) {
    nz_offsets_.reserve(rows.size() + 1);
    nz_offsets_.push_back(0);
    for (const RealFingerprint& f : rows) {
        const std::span<const float> v = f.values();
        for (std::size_t i = 0; i < v.size(); ++i)
            if (v[i] != 0.0f) nz_index_.push_back(i);
        nz_offsets_.push_back(nz_index_.size());
    }
    cand_finite_.resize(cands.size());
    for (std::size_t c = 0; c < cands.size(); ++c) cand_finite_[c] = all_finite(cands[c].values());
}

namespace {

inline bool is_negative_zero(float x) noexcept { return std::bit_cast<std::uint32_t>(x) == 0x8000'0000u; }

// Four dot products of the row's kept terms, each against its own candidate,
// each one accumulator in index order with the kernel's operand order.
inline void four_dots(const float* va, const std::size_t* p, const std::size_t* end, std::size_t n,
                      const float* const v[4], float dots[4]) noexcept {
#if defined(__x86_64__)
    __m128 acc = _mm_set1_ps(-0.0f);
    for (; p != end && *p < n; ++p)
        acc = add_first(acc, mul_first(_mm_set1_ps(va[*p]), _mm_setr_ps(v[0][*p], v[1][*p], v[2][*p], v[3][*p])));
    _mm_storeu_ps(dots, acc);
#else
    float d0 = -0.0f, d1 = -0.0f, d2 = -0.0f, d3 = -0.0f;
    for (; p != end && *p < n; ++p) {
        const float x = va[*p];
        d0 = add_first(d0, mul_first(x, v[0][*p]));
        d1 = add_first(d1, mul_first(x, v[1][*p]));
        d2 = add_first(d2, mul_first(x, v[2][*p]));
        d3 = add_first(d3, mul_first(x, v[3][*p]));
    }
    dots[0] = d0;
    dots[1] = d1;
    dots[2] = d2;
    dots[3] = d3;
#endif
}

}  // namespace

void SparseRealScorer::score(std::size_t r0, std::size_t rows, std::size_t c0, std::size_t c1, float* out,
                             std::size_t stride) const {
    const TanimotoReal kernel;
    for (std::size_t r = 0; r < rows; ++r) {
        const RealFingerprint& a = rows_[r0 + r];
        const float* va = a.data();
        const std::size_t* nz_begin = nz_index_.data() + nz_offsets_[r0 + r];
        const std::size_t* nz_end = nz_index_.data() + nz_offsets_[r0 + r + 1];
        float* o = out + r * stride;
        auto one = [&](std::size_t c) {
            const RealFingerprint& b = cands_[c];
            if (!cand_finite_[c]) return kernel.kernel_distance(a, b);
            const float* vb = b.data();
            const std::size_t n = std::min(a.size(), b.size());
            float dot = -0.0f;
            for (const std::size_t* p = nz_begin; p != nz_end && *p < n; ++p)
                dot = add_first(dot, mul_first(va[*p], vb[*p]));
            if (is_negative_zero(dot)) return kernel.kernel_distance(a, b);
            return TanimotoReal::from_dot(a, b, dot);
        };
        std::size_t c = c0;
        // Four candidates of one length at a time: four independent sums,
        // each still one accumulator in index order.
        for (; c + 4 <= c1; c += 4) {
            const RealFingerprint* b[4] = {&cands_[c], &cands_[c + 1], &cands_[c + 2], &cands_[c + 3]};
            const std::size_t len = b[0]->size();
            bool together = true;
            for (int q = 0; q < 4; ++q) together = together && cand_finite_[c + q] && b[q]->size() == len;
            if (!together) {
                for (int q = 0; q < 4; ++q) o[c + q - c0] = one(c + q);
                continue;
            }
            const std::size_t n = std::min(a.size(), len);
            const float* const v[4] = {b[0]->data(), b[1]->data(), b[2]->data(), b[3]->data()};
            float dots[4];
            four_dots(va, nz_begin, nz_end, n, v, dots);
            for (int q = 0; q < 4; ++q)
                o[c + q - c0] = is_negative_zero(dots[q]) ? kernel.kernel_distance(a, *b[q])
                                                          : TanimotoReal::from_dot(a, *b[q], dots[q]);
        }
        for (; c < c1; ++c) o[c - c0] = one(c);
    }
}

}  // namespace kovra
