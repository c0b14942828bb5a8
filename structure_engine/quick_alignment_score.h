// A cheap estimate of how well an alignment map superposes, for comparing
// many candidate maps of the same two chains.
#pragma once

#include <cstdint>
#include <span>

#include "structure_engine/coordinates.h"
#include "structure_engine/tm_workspace.h"

namespace kovra::structure {

// For the pairs of map (see collect_aligned_pairs): superposes all of them
// and takes G1 = sum_k 1 / (1 + d_k^2 / d0^2), not divided by any length;
// then twice superposes only the pairs with d_k^2 at most
// max(third smallest d_k^2, cutoff_base^2) (the second time
// cutoff_base^2 + 1) and sums again (G2, G3). Returns the largest of the
// three, or G1 alone when the first selection took every pair; 0 for a map
// without pairs. Writes the motion of its last fit to motion. With fewer
// than three distances to rank, the largest one present stands in for the
// third smallest.
double quick_alignment_score(std::span<const Coord> x, std::span<const Coord> y, std::span<const std::int32_t> map,
                             double d0, double cutoff_base, TmWorkspace& work, Superposition& motion);

}  // namespace kovra::structure
