// The TM-score alignment of two chains: five starting alignments, each
// scored by the TM-score superposition search and improved by iterated
// dynamic programming when promising; the best one is superposed once more
// and rescored with the TM-score's length-specific distance scales.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

// One chain as the aligner reads it: alpha-carbon coordinates and one
// secondary-structure code per residue.
struct AlignedChain {
    std::span<const Coord> coords;
    std::string_view secondary;
};

// The search settings fixed by the shorter chain's length.
struct AlignmentScales {
    double search_scale;    // distance scale of every seed and refinement score
    double pair_cutoff;     // cut-off base of those searches: search_scale within [4.5, 8]
    double close_cut;       // pairs farther apart under a superposition do not count
    double refine_ratio;    // a seed is refined when it scores above this share of the best
    int refine_iterations;  // per gap penalty, for the gapless, secondary and superposed seeds
};
AlignmentScales alignment_scales(std::size_t min_length, bool fast);

// Distance scale of the reported TM-score of a chain of `length` residues:
// the protein formula, or the nucleotide one when `nucleotide`.
double tm_scale(std::size_t length, bool nucleotide);

struct StructureAlignment {
    double tm1 = 0.0;  // normalised by y's length
    double tm2 = 0.0;  // normalised by x's length
    double rmsd = 0.0;           // over the pairs within close_cut after the final superposition
    std::int32_t aligned_count = 0;  // the number of those pairs
};

// Aligns x onto y (each at least 3 residues). A positive molecule_type (the
// sum of the two chains' counters) selects the nucleotide distance scales of
// the final scores. Prints a warning on standard error when the local
// superposition seed finds nothing, and a message on standard output when no
// pair is aligned at all (then every field is 0). With no pair close enough
// after the final superposition, rmsd is NaN and the scores 0. Allocates its
// work memory once, on entry; throws only std::bad_alloc and
// InternalFailureError.
StructureAlignment align_structures_tm(const AlignedChain& x, const AlignedChain& y, bool fast,
                                       std::int64_t molecule_type);

}  // namespace kovra::structure
