// Buffers of the TM-score routines, owned by one alignment and sized once
// for its largest pair list, so that scoring and searching allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

struct TmWorkspace {
    // Room for `capacity` pairs: an alignment of two chains aligns at most
    // as many pairs as the shorter one has residues.
    explicit TmWorkspace(std::size_t capacity);

    std::size_t capacity;
    // The aligned pairs of a map, in map order: filled by
    // collect_aligned_pairs, so also overwritten by quick_alignment_score.
    // The searches only read the pair lists they are given, which may be these.
    std::vector<Coord> pair_x, pair_y;
    // Scratch of the searches and the quick score.
    std::vector<Coord> fit_x, fit_y;         // the pairs of one superposition fit
    std::vector<std::int32_t> close, used;   // the close list and the one the fit used
    std::vector<double> distances;           // squared distances of the quick score
};

// Copies the pairs (x[map[j]], y[j]) with map[j] >= 0, in increasing j, to
// the front of pair_x and pair_y and returns their number. map holds one
// entry per y residue: an x index or -1.
std::size_t collect_aligned_pairs(std::span<const Coord> x, std::span<const Coord> y,
                                  std::span<const std::int32_t> map, TmWorkspace& work);

}  // namespace kovra::structure
