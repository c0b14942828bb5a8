// All the work memory of one alignment of two chains, allocated once when
// the alignment starts and shared by every seed, refinement and score.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "structure_engine/alignment_dp.h"
#include "structure_engine/coordinates.h"
#include "structure_engine/tm_workspace.h"

namespace kovra::structure {

struct AlignmentWorkspace {
    AlignmentWorkspace(std::span<const Coord> x, std::span<const Coord> y);

    // The largest block comes first, so a pair too long to align fails
    // before anything else is allocated.
    DpTables dp;     // xlen x ylen
    TmWorkspace tm;  // room for min(xlen, ylen) pairs
    // Alignment maps: one entry per y residue, the aligned x index or -1.
    std::vector<std::int32_t> best_map, current_map;
    std::vector<std::int32_t> scratch_map;   // candidates of the seeds and the refinement
    std::vector<std::int32_t> fragment;      // residue list of the fragment seed
    std::vector<Coord> moved_x;              // every x residue under one motion
    CoordColumns y_columns;                  // y never moves: split into axes once
};

}  // namespace kovra::structure
