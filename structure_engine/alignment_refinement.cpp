/*
 * Refines an alignment by alternating dynamic programming under the current superposition with a
 * TM-score search that moves the superposition, once for each gap penalty in a range. The map with
 * the highest score found is kept. The motion carries over from round to round and from one gap
 * penalty to the next. Workspace buffers are reused by every round.
 */
#include "structure_engine/alignment_refinement.h"

#include <algorithm>
#include <cmath>

#include "utils/internal_failure.h"

namespace kovra::structure {

double refine_alignment_dp(std::span<const Coord> x, std::span<const Coord> y, Superposition& motion,
                           std::size_t first_gap, std::size_t end_gap, int iterations, const TmSearchParams& search,
                           AlignmentWorkspace& w, std::span<std::int32_t> out) {
    // An empty range or no iterations leaves out untouched and returns -1.
    if (first_gap >= end_gap || iterations < 1) return -1.0;
    const std::span<std::int32_t> scratch(w.scratch_map);
    check(end_gap <= kGapOpenSteps.size() && out.size() == scratch.size(), "refinement beyond its gap penalties");
    const double w2 = search.d0 * search.d0;
    double best = -1.0;
    for (std::size_t g = first_gap; g < end_gap; ++g) {
        double previous = 0.0;
        for (int k = 0; k < iterations; ++k) {
            dp_align_superposed(w.dp, x, w.y_columns, motion, w2, kGapOpenSteps[g], scratch);
            const std::size_t n = collect_aligned_pairs(x, y, scratch, w.tm);
            const double score = search_tm_superposition(std::span<const Coord>(w.tm.pair_x).first(n),
                                                         std::span<const Coord>(w.tm.pair_y).first(n), search, w.tm,
                                                         motion);
            // Strictly greater, so among equal scores the earliest map is kept.
            if (score > best) {
                std::copy(scratch.begin(), scratch.end(), out.begin());
                best = score;
            }
            // Stops this gap penalty's rounds once the score moves by less than 1e-6. The test
            // starts at the second round because previous holds no score before then.
            if (k >= 1 && std::fabs(score - previous) < 1e-6) break;
            previous = score;
        }
    }
    return best;
}

}  // namespace kovra::structure
