// Improves an alignment by turns: align by distance under the current
// superposition, then search the superposition that scores the new
// alignment best, and again, until the score settles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "structure_engine/alignment_workspace.h"
#include "structure_engine/coordinates.h"
#include "structure_engine/tm_score_search.h"

namespace kovra::structure {

// The gap penalties the refinement runs through, in this order.
inline constexpr std::array<double, 2> kGapOpenSteps = {-0.6, 0.0};

// For each gap penalty kGapOpenSteps[g], g from first_gap to end_gap - 1,
// runs at most `iterations` turns of: dp_align_superposed under `motion`
// (squared distance scale search.d0^2) into the scratch map, then
// search_tm_superposition of its pairs with `search`, which replaces
// `motion`. A turn whose score beats every earlier one (strictly) copies its
// map to `out`. A penalty stops early, from its second turn on, once the
// score changes by less than 1e-6. Returns the best score, or -1.0 without
// touching anything when first_gap >= end_gap or iterations < 1. `motion` is
// left as the last search's, not necessarily the best map's.
double refine_alignment_dp(std::span<const Coord> x, std::span<const Coord> y, Superposition& motion,
                           std::size_t first_gap, std::size_t end_gap, int iterations, const TmSearchParams& search,
                           AlignmentWorkspace& work, std::span<std::int32_t> out);

}  // namespace kovra::structure
