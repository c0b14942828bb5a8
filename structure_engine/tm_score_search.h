// TM-score of a fixed list of aligned pairs: the sum over the pairs of
// 1 / (1 + d^2 / d0^2), d the distance of the moved x point from its y
// partner, divided by a normalising length; and the search for the rigid
// motion that maximises it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "structure_engine/coordinates.h"
#include "structure_engine/tm_workspace.h"

namespace kovra::structure {

enum class PairSum : std::uint8_t {
    ClosePairs,  // only pairs within close_cut add to the sum
    AllPairs,    // every pair adds, whatever its distance
};

struct TmSearchParams {
    std::size_t start_step = 1;  // distance between fragment starts (40 while seeding, 1 for final scores)
    PairSum sum = PairSum::AllPairs;
    double cutoff_base = 4.5;  // fits take the pairs closer than cutoff_base - 1, then + 1
    double close_cut = 0.0;    // limit of PairSum::ClosePairs
    double d0 = 1.0;           // distance scale of the terms
    double norm_length = 1.0;  // the sum is divided by this (the average search divides by n)
};

struct TmPairSum {
    double score = 0.0;
    std::size_t close_count = 0;  // entries written to the close list
};

// Scores the pairs (motion(x_k), y_k): the sum divided by `divisor`, and the
// indices k with d_k^2 < cutoff^2 in increasing k written to close (room for
// x.size() entries). When there are at least 4 pairs and fewer than 3 close
// ones, the cut-off grows by 0.5 steps (cutoff + 0.5 r, r = 1, 2, ...) until 3
// pairs are close or it passes every finite distance. No pairs score 0.
TmPairSum sum_tm_pairs(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion,
                       double cutoff, PairSum method, double divisor, double close_cut, double d0,
                       std::span<std::int32_t> close);

// Fragment lengths tried by the search for n pairs: n, n/2, n/4, ... while
// above 4, then 4 (at most six lengths; n alone when n <= 4).
struct FragmentLengths {
    std::array<std::size_t, 6> values{};
    std::size_t count = 0;
};
FragmentLengths tm_fragment_lengths(std::size_t n);

// Fragment starts run 0, step, 2 step, ... and always end on last_start:
// the start after `start`, or false when `start` was the last. A step of 0
// counts as 1.
inline bool next_fragment_start(std::size_t& start, std::size_t step, std::size_t last_start) {
    if (start >= last_start) return false;
    const std::size_t stride = step == 0 ? 1 : step;
    start = last_start - start > stride ? start + stride : last_start;
    return true;
}

// Searches for the motion of x onto y (x.size() == y.size() pairs, at most
// work.capacity) that maximises the score: every fragment of every length
// from tm_fragment_lengths at the starts above is superposed, the pairs
// closer than cutoff_base - 1 are scored, and up to 20 times the close
// pairs are superposed again and rescored at cutoff_base + 1 until the
// close list repeats. Returns the best score (divided by norm_length) and
// writes its motion to best; no pairs score 0 with the identity.
double search_tm_superposition(std::span<const Coord> x, std::span<const Coord> y, const TmSearchParams& params,
                               TmWorkspace& work, Superposition& best);

// The same search with the sum divided by the number of pairs.
double search_tm_superposition_average(std::span<const Coord> x, std::span<const Coord> y,
                                       const TmSearchParams& params, TmWorkspace& work, Superposition& best);

}  // namespace kovra::structure
