#include "structure_engine/tm_score_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "structure_engine/distance_ranks.h"
#include "structure_engine/superposition.h"
#include "structure_engine/tm_terms.h"
#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// The cut-off the 0.5-step widening ends on: the first cutoff + 0.5 r,
// r >= 1, whose square passes target. Computed directly instead of stepped,
// so far-apart or huge coordinates cost no more than near ones; beyond the
// range where stepping by 0.5 still changes the value, the cut-off is
// unbounded.
double widened_cutoff(double cutoff, double target) {
    const auto passes = [&](double r) {
        const double cut = cutoff + 0.5 * r;
        return cut * cut > target;
    };
    double r = std::max(1.0, std::floor((std::sqrt(target) - cutoff) * 2.0));
    for (int i = 0; i < 4 && r > 1.0 && passes(r - 1.0); ++i) r -= 1.0;
    for (int i = 0; i < 4 && !passes(r); ++i) r += 1.0;
    return passes(r) ? cutoff + 0.5 * r : std::numeric_limits<double>::infinity();
}

// Rewrites the close list of a pass that found fewer than 3 close pairs, as
// the widening loop would leave it: at the cut-off that lets the third
// smallest distance in, or, when fewer than three distances are finite, the
// one that passes every finite distance (NaN distances never qualify).
std::size_t widen_close_list(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion,
                             double cutoff, std::size_t close_count, std::span<std::int32_t> close) {
    DistanceRanks ranks;
    for (std::size_t k = 0; k < x.size(); ++k) ranks.add(squared_distance(apply(motion, x[k]), y[k]));
    if (!std::isfinite(ranks.largest_finite())) return close_count;
    const double target = std::isfinite(ranks.third_smallest()) ? ranks.third_smallest() : ranks.largest_finite();
    if (cutoff * cutoff > target) return close_count;
    const double cut = widened_cutoff(cutoff, target);
    const double cut2 = cut * cut;
    std::size_t count = 0;
    for (std::size_t k = 0; k < x.size(); ++k)
        if (squared_distance(apply(motion, x[k]), y[k]) < cut2) close[count++] = static_cast<std::int32_t>(k);
    return count;
}

bool same_list(std::span<const std::int32_t> a, std::span<const std::int32_t> b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
}

// Gathers the listed pairs into the fit buffers and superposes them (the
// identity for an empty list).
Superposition fit_listed_pairs(std::span<const Coord> x, std::span<const Coord> y,
                               std::span<const std::int32_t> list, TmWorkspace& work) {
    for (std::size_t i = 0; i < list.size(); ++i) {
        work.fit_x[i] = x[static_cast<std::size_t>(list[i])];
        work.fit_y[i] = y[static_cast<std::size_t>(list[i])];
    }
    Superposition motion;
    double unused;
    superpose_least_squares(std::span(work.fit_x).first(list.size()), std::span(work.fit_y).first(list.size()),
                            SuperpositionMode::MotionOnly, motion, unused);
    return motion;
}

double search(std::span<const Coord> x, std::span<const Coord> y, const TmSearchParams& p, double divisor,
              TmWorkspace& work, Superposition& best) {
    const std::size_t n = x.size();
    check(y.size() == n && n <= work.capacity, "TM-score search beyond its buffers");
    best = Superposition{};
    const double fit_cutoff = p.cutoff_base - 1.0;
    const double iteration_cutoff = p.cutoff_base + 1.0;
    const auto score = [&](const Superposition& motion, double cutoff, std::span<std::int32_t> close) {
        return sum_tm_pairs(x, y, motion, cutoff, p.sum, divisor, p.close_cut, p.d0, close);
    };

    // The close list and the list the current fit used swap roles each round.
    std::span<std::int32_t> close(work.close.data(), n);
    std::span<std::int32_t> used(work.used.data(), n);
    double best_score = -1.0;
    const FragmentLengths lengths = tm_fragment_lengths(n);
    for (std::size_t l = 0; l < lengths.count; ++l) {
        const std::size_t length = lengths.values[l];
        const std::size_t last_start = n - length;
        std::size_t start = 0;
        do {
            Superposition motion;
            double unused;
            superpose_least_squares(x.subspan(start, length), y.subspan(start, length),
                                    SuperpositionMode::MotionOnly, motion, unused);
            TmPairSum result = score(motion, fit_cutoff, close);
            if (result.score > best_score) {
                best_score = result.score;
                best = motion;
            }
            for (int iteration = 0; iteration < 20; ++iteration) {
                std::swap(close, used);
                const std::size_t used_count = result.close_count;
                motion = fit_listed_pairs(x, y, used.first(used_count), work);
                result = score(motion, iteration_cutoff, close);
                if (result.score > best_score) {
                    best_score = result.score;
                    best = motion;
                }
                if (same_list(close.first(result.close_count), used.first(used_count))) break;
            }
        } while (next_fragment_start(start, p.start_step, last_start));
    }
    return best_score;
}

}  // namespace

TmPairSum sum_tm_pairs(std::span<const Coord> x, std::span<const Coord> y, const Superposition& motion,
                       double cutoff, PairSum method, double divisor, double close_cut, double d0,
                       std::span<std::int32_t> close) {
    const std::size_t n = x.size();
    if (n < 1) return {};
    const double cut2 = cutoff * cutoff;
    const double close_cut2 = close_cut * close_cut;
    const double d02 = d0 * d0;
    double sum = 0.0;
    std::size_t count = 0;
    // The terms are computed a block at a time, many in one instruction;
    // the sum still adds them one by one in pair order.
    constexpr std::size_t kBlock = 64;
    double d2[kBlock], terms[kBlock];
    for (std::size_t base = 0; base < n; base += kBlock) {
        const std::size_t m = std::min(kBlock, n - base);
        const SimdLevel level = best_simd_level();
        moved_squared_distances(x.subspan(base, m), y.subspan(base, m), motion, d2, level);
        tm_terms(std::span<const double>(d2, m), d02, terms, level);
        for (std::size_t k = 0; k < m; ++k) {
            if (d2[k] < cut2) close[count++] = static_cast<std::int32_t>(base + k);
            if (method == PairSum::AllPairs || d2[k] <= close_cut2) sum += terms[k];
        }
    }
    if (n >= 4 && count < 3) count = widen_close_list(x, y, motion, cutoff, count, close);
    return {sum / divisor, count};
}

FragmentLengths tm_fragment_lengths(std::size_t n) {
    FragmentLengths out;
    out.values[out.count++] = n;
    if (n <= 4) return out;
    for (int k = 1; k <= 4; ++k) {
        const std::size_t length = n >> k;
        if (length <= 4) break;
        out.values[out.count++] = length;
    }
    out.values[out.count++] = 4;
    return out;
}

double search_tm_superposition(std::span<const Coord> x, std::span<const Coord> y, const TmSearchParams& params,
                               TmWorkspace& work, Superposition& best) {
    return search(x, y, params, params.norm_length, work, best);
}

double search_tm_superposition_average(std::span<const Coord> x, std::span<const Coord> y,
                                       const TmSearchParams& params, TmWorkspace& work, Superposition& best) {
    return search(x, y, params, static_cast<double>(x.size()), work, best);
}

}  // namespace kovra::structure
