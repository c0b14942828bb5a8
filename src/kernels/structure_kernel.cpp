/*
 * Turns a structure alignment into a distance: USAlignKernel::distance runs structure_align on the
 * two handles' records, structure_distance maps its status, and pick_tm_score chooses which
 * TM-score counts.
 */
#include "kernels/structure_kernel.h"

#include <cmath>

#include "utils/internal_failure.h"

namespace kovra {

float pick_tm_score(float tm1, float tm2, NormMode mode) noexcept {
    switch (mode) {
        case NormMode::Query: return tm1;
        case NormMode::Target: return tm2;
        case NormMode::Min: break;
    }
    // Min skips a NaN side, so it returns NaN only when both are NaN, and a tie returns tm1. For
    // example, 0.8 and 0.6 give 0.6 and a distance of 0.4.
    if (std::isnan(tm1)) return tm2;
    if (std::isnan(tm2)) return tm1;
    return tm2 < tm1 ? tm2 : tm1;
}

float structure_distance(std::int32_t status, float tm1, float tm2, NormMode mode) {
    if (status == structure::kAlignOk) return 1.0f - pick_tm_score(tm1, tm2, mode);
    if (status == structure::kAlignFailed)
        internal_failure("structure alignment failed: the structure engine ran out of memory or broke an "
                         "internal check");
    return 1.0f;
}

float USAlignKernel::distance(const StructureHandle& a, const StructureHandle& b) const {
    float tm1 = 0.0f;
    float tm2 = 0.0f;
    float rmsd = 0.0f;
    std::int32_t aligned_count = 0;
    const std::int32_t status =
        structure::structure_align(a.record(), b.record(), &tm1, &tm2, &rmsd, &aligned_count, fast_ ? 1 : 0);
    return structure_distance(status, tm1, tm2, norm_mode_);
}

}  // namespace kovra
