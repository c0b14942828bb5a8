#include "structure_engine/quick_alignment_score.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "structure_engine/distance_ranks.h"
#include "structure_engine/superposition.h"
#include "structure_engine/tm_terms.h"

namespace kovra::structure {
namespace {

// Fills distances[k] under motion and returns the plain term sum, added in
// pair order.
double score_all(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion, double d02,
                 std::span<double> distances) {
    const SimdLevel level = best_simd_level();
    moved_squared_distances(x, y, motion, distances, level);
    constexpr std::size_t kBlock = 64;
    double terms[kBlock];
    double sum = 0.0;
    for (std::size_t base = 0; base < x.size(); base += kBlock) {
        const std::size_t m = std::min(kBlock, x.size() - base);
        tm_terms(distances.subspan(base, m), d02, terms, level);
        for (std::size_t k = 0; k < m; ++k) sum += terms[k];
    }
    return sum;
}

// The third smallest of the distances that are not NaN, or the largest one
// when fewer than three are; -inf when there is none.
double third_smallest(std::span<const double> distances) {
    DistanceRanks ranks;
    for (double d : distances) ranks.add(d);
    return ranks.present() >= 3 ? ranks.third_smallest() : ranks.largest();
}

// Moves the pairs with distance at most threshold into the fit buffers and
// returns their number. With at least four pairs and fewer than three
// selected, the threshold grows by 0.5 until three are, or until it already
// takes every finite distance.
std::size_t select_pairs(std::span<const Coord> x, std::span<const Coord> y, std::span<const double> distances,
                         double threshold, TmWorkspace& work) {
    const auto count_within = [&](double t) {
        std::size_t count = 0;
        for (double d : distances) count += d <= t ? 1 : 0;
        return count;
    };
    if (distances.size() >= 4 && count_within(threshold) < 3) {
        DistanceRanks ranks;
        for (double d : distances) ranks.add(d);
        while (count_within(threshold) < 3 && threshold < ranks.largest_finite() && threshold + 0.5 != threshold)
            threshold += 0.5;
    }
    std::size_t selected = 0;
    for (std::size_t k = 0; k < distances.size(); ++k)
        if (distances[k] <= threshold) {
            work.fit_x[selected] = x[k];
            work.fit_y[selected] = y[k];
            ++selected;
        }
    return selected;
}

}  // namespace

double quick_alignment_score(std::span<const Coord> x, std::span<const Coord> y, std::span<const std::int32_t> map,
                             double d0, double cutoff_base, TmWorkspace& work, Superposition& motion) {
    motion = Superposition{};
    const std::size_t n = collect_aligned_pairs(x, y, map, work);
    if (n == 0) return 0.0;
    const std::span<const Coord> px(work.pair_x.data(), n);
    const std::span<const Coord> py(work.pair_y.data(), n);
    const std::span<double> distances(work.distances.data(), n);
    const double d02 = d0 * d0;
    double unused;

    superpose_least_squares(px, py, SuperpositionMode::MotionOnly, motion, unused);
    const double g1 = score_all(px, py, motion, d02, distances);

    double best = g1;
    const double floors[2] = {cutoff_base * cutoff_base, cutoff_base * cutoff_base + 1.0};
    for (int round = 0; round < 2; ++round) {
        const double threshold = std::max(third_smallest(distances), floors[round]);
        const std::size_t selected = select_pairs(px, py, distances, threshold, work);
        if (round == 0 && selected == n) return g1;
        superpose_least_squares(std::span(work.fit_x).first(selected), std::span(work.fit_y).first(selected),
                                SuperpositionMode::MotionOnly, motion, unused);
        const double g = score_all(px, py, motion, d02, distances);
        if (g > best || std::isnan(best)) best = g;
    }
    return best;
}

}  // namespace kovra::structure
