// The five starting alignments of chain x against chain y, each written as
// an alignment map (one entry per y residue: the aligned x index or -1).
// Three of them pick the best of many candidate maps by the quick score,
// with distance scale search_scale and cut-off base pair_cutoff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "structure_engine/alignment_dp.h"
#include "structure_engine/alignment_workspace.h"
#include "structure_engine/coordinates.h"
#include "structure_engine/tm_workspace.h"

namespace kovra::structure {

// Slides y along x without gaps: shifts k from m - ylen to xlen - m
// (m = max(11, min(xlen, ylen)) / 2, the least overlap), every fifth in
// fast mode, map y residue j to x residue j + k where that exists. Writes
// the best shift's map (the last among equal scores; the first shift when
// none is tried) and returns its score (-1.0 when none was tried).
double seed_gapless_threading(std::span<const Coord> x, std::span<const Coord> y, bool fast, double search_scale,
                              double pair_cutoff, TmWorkspace& work, std::span<std::int32_t> map);

// Distance between fragment starts of the local superposition seed on a
// chain of `length` residues.
std::size_t local_start_step(std::size_t length, bool fast);

// Superposes fragment pairs of x and y (two fragment lengths, starts every
// local_start_step residues), aligns the whole chains by distance under each
// superposition and writes the candidate with the highest quick score above 0
// to out. Returns false, leaving out as it was, when no candidate scored
// above 0. Uses the workspace's tables, scratch map and pair buffers.
bool seed_local_superposition(std::span<const Coord> x, std::span<const Coord> y, bool fast, double search_scale,
                              double pair_cutoff, AlignmentWorkspace& work, std::span<std::int32_t> out);

// Cell scores of x under one superposition against y:
// 1 / (1 + d^2 / s2), plus 0.5 where the secondary-structure codes agree.
struct SuperposedSecondaryScores {
    std::span<const Coord> x;
    const CoordColumns& y;
    std::string_view secx, secy;
    Superposition motion;
    double s2;
    SimdLevel level;

    void fill_row(std::size_t i, std::span<double> out) const;
};

// The cell scores under the superposition of best_map's pairs, with
// s = search_scale + 1.5; dp_align_scores turns them into an alignment.
SuperposedSecondaryScores score_matrix_superposed_ss(std::span<const Coord> x, std::span<const Coord> y,
                                                     std::string_view secx, std::string_view secy,
                                                     std::span<const std::int32_t> best_map, double search_scale,
                                                     AlignmentWorkspace& work);

// A run of residues whose consecutive alpha carbons are linked.
struct ChainFragment {
    std::size_t start = 0;
    std::size_t length = 1;
};

// The longest run (the earliest among equally long ones) of residues whose
// consecutive squared distances are below c^2, with c = start_cutoff at
// first and start_cutoff * 1.1^k, k = 1, 2, ..., until the run has
// min(min_length, chain length / 3) residues. Should c stop being finite
// first (non-finite coordinates), the run found at the last finite c.
ChainFragment longest_continuous_fragment(std::span<const Coord> chain, std::size_t min_length,
                                          double start_cutoff);

// Threads the longest continuous fragment of the chain whose fragment is
// shorter (both ways on a tie of fragments and chain lengths) along the
// other chain and writes the candidate with the highest quick score (the
// last among equal ones) to out. Leaves out as it was when no offset is
// tried. Returns the best score, -1.0 when nothing was tried.
double seed_fragment_threading(std::span<const Coord> x, std::span<const Coord> y, bool fast, double start_cutoff,
                               double search_scale, double pair_cutoff, AlignmentWorkspace& work,
                               std::span<std::int32_t> out);

}  // namespace kovra::structure
