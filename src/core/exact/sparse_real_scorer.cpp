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

// The rest of TanimotoReal::kernel_distance once the dot product is known.
inline float tanimoto_real_from_dot(const RealFingerprint& a, const RealFingerprint& b, float dot) noexcept {
    const float u = (a.norm_sq() + b.norm_sq()) - dot;
    return u == 0.0f ? 0.0f : 1.0f - dot / u;
}

inline bool is_negative_zero(float x) noexcept { return std::bit_cast<std::uint32_t>(x) == 0x8000'0000u; }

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
            for (const std::size_t* p = nz_begin; p != nz_end && *p < n; ++p) dot += va[*p] * vb[*p];
            if (is_negative_zero(dot)) return kernel.kernel_distance(a, b);
            return tanimoto_real_from_dot(a, b, dot);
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
            const float* v0 = b[0]->data();
            const float* v1 = b[1]->data();
            const float* v2 = b[2]->data();
            const float* v3 = b[3]->data();
            float d0 = -0.0f, d1 = -0.0f, d2 = -0.0f, d3 = -0.0f;
            for (const std::size_t* p = nz_begin; p != nz_end && *p < n; ++p) {
                const float x = va[*p];
                d0 += x * v0[*p];
                d1 += x * v1[*p];
                d2 += x * v2[*p];
                d3 += x * v3[*p];
            }
            const float dots[4] = {d0, d1, d2, d3};
            for (int q = 0; q < 4; ++q)
                o[c + q - c0] = is_negative_zero(dots[q]) ? kernel.kernel_distance(a, *b[q])
                                                          : tanimoto_real_from_dot(a, *b[q], dots[q]);
        }
        for (; c < c1; ++c) o[c - c0] = one(c);
    }
}

}  // namespace kovra
