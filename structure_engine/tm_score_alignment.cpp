/*
 * Aligns chain x onto chain y by TM-score. It tries five seed alignments in turn, scores each with
 * a superposition search, and refines promising ones with dynamic programming, keeping the
 * best-scoring map. The scales from alignment_scales, derived from the shorter length, drive every
 * search. The final stage superposes the best map, keeps only pairs within close_cut, and reports
 * their count and RMSD plus two TM-scores normalised by each chain's length. Every step reuses the
 * workspace buffers, so each collect_aligned_pairs call overwrites the pairs of the one before.
 */
#include "structure_engine/tm_score_alignment.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "structure_engine/alignment_refinement.h"
#include "structure_engine/alignment_workspace.h"
#include "structure_engine/initial_alignments.h"
#include "structure_engine/superposition.h"
#include "structure_engine/tm_score_search.h"
#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

constexpr double kSecondaryGap = -1.0;         // gap penalty of the secondary and superposed seeds
constexpr double kFragmentStartCutoff = 4.25;  // linking distance of the fragment seed's first scan
constexpr std::size_t kBothGaps = 0;           // refine with every gap penalty ...
constexpr std::size_t kOpenFreeGap = 1;        // ... or with the free one only
constexpr int kShortRefinement = 2;            // iterations of the local and fragment seeds

constexpr const char* kLocalSeedWarning = "\n\nWarning: initial alignment from local superposition fail!\n\n\n";
constexpr const char* kNoAlignmentMessage =
    "There is no alignment between the two structures! Program stop with no result!\n";

// Clamps a distance scale to [4.5, 8.0]; for example, 3.0 gives 4.5 and 10 gives 8.0.
double clamp_cutoff(double scale) { return std::max(4.5, std::min(8.0, scale)); }

// Takes the first n entries of a workspace vector, which can be longer than the current pair
// count; n must not exceed its size.
std::span<const Coord> first(const std::vector<Coord>& v, std::size_t n) { return std::span<const Coord>(v).first(n); }

}  // namespace

AlignmentScales alignment_scales(std::size_t min_length, bool fast) {
    const double length = static_cast<double>(min_length);
    AlignmentScales s;
    // For a shorter chain of 100 residues this gives 1.24 * 85^(1/3) - 1.8 + 0.8, about 4.45;
    // below 20 residues it is fixed at 0.968.
    s.search_scale = min_length < 20 ? 0.168 + 0.8 : (1.24 * std::pow(length - 15.0, 1.0 / 3.0) - 1.8) + 0.8;
    s.pair_cutoff = clamp_cutoff(s.search_scale);
    // For 100 residues this is 1.5 * 100^0.3 + 3.5, about 9.47.
    s.close_cut = 1.5 * std::pow(length, 0.3) + 3.5;
    s.refine_ratio = min_length >= 41 ? 0.4 : 0.1;
    s.refine_iterations = fast ? 2 : 30;
    return s;
}

double tm_scale(std::size_t length, bool nucleotide) {
    const double l = static_cast<double>(length);
    // A protein of 100 residues gives about 3.65, and one of 22 gives about 0.57; below 22
    // residues the scale is 0.5.
    if (!nucleotide) return length < 22 ? 0.5 : std::max(0.5, 1.24 * std::pow(l - 15.0, 1.0 / 3.0) - 1.8);
    if (length < 12) return 0.3;
    if (length < 16) return 0.4;
    if (length < 20) return 0.5;
    if (length < 24) return 0.6;
    if (length < 30) return 0.7;
    // A nucleotide chain of 100 gives 0.6 * sqrt(99.5) - 2.5, about 3.49, and one of 30 gives
    // about 0.76.
    return 0.6 * std::pow(l - 0.5, 0.5) - 2.5;
}

StructureAlignment align_structures_tm(const AlignedChain& xc, const AlignedChain& yc, bool fast,
                                       std::int64_t molecule_type) {
    const std::span<const Coord> x = xc.coords;
    const std::span<const Coord> y = yc.coords;
    // Both chains need at least one residue and exactly one secondary code per residue.
    check(!x.empty() && !y.empty() && xc.secondary.size() == x.size() && yc.secondary.size() == y.size(),
          "chains to align without residues or secondary structure");
    const std::size_t min_len = std::min(x.size(), y.size());
    const AlignmentScales scales = alignment_scales(min_len, fast);
    // These buffers are sized from both chains and shared by every step below.
    AlignmentWorkspace w(x, y);

    const TmSearchParams seed_search{.start_step = 40,
                                     .sum = PairSum::ClosePairs,
                                     .cutoff_base = scales.pair_cutoff,
                                     .close_cut = scales.close_cut,
                                     .d0 = scales.search_scale,
                                     .norm_length = static_cast<double>(min_len)};
    // The superposition of the last seed score, where each refinement starts.
    Superposition motion;
    // Collects a map's pairs into w.tm and searches superpositions. As a side effect it sets
    // motion, which refine starts from.
    const auto score_map = [&](std::span<const std::int32_t> map) {
        const std::size_t n = collect_aligned_pairs(x, y, map, w.tm);
        return search_tm_superposition(first(w.tm.pair_x, n), first(w.tm.pair_y, n), seed_search, w.tm, motion);
    };
    // Starts from the motion of the latest score_map call and writes its result to w.current_map,
    // so each refinement must follow a score.
    const auto refine = [&](std::size_t first_gap, int iterations) {
        return refine_alignment_dp(x, y, motion, first_gap, kGapOpenSteps.size(), iterations, seed_search, w,
                                   w.current_map);
    };
    double best_tm = -1.0;
    // Ties keep the earlier alignment.
    const auto take_current = [&](double tm) {
        if (tm > best_tm) {
            w.best_map = w.current_map;
            best_tm = tm;
        }
    };
    const auto score_and_refine = [&](double refine_share, std::size_t first_gap, int iterations) {
        const double tm = score_map(w.current_map);
        take_current(tm);
        // The seed's own score is recorded first. It is refined only when it beats refine_share of
        // the best; for example, with share 0.4 and a best of 0.5 it must exceed 0.2.
        if (tm > refine_share * best_tm) take_current(refine(first_gap, iterations));
    };

    // 1: gapless threading, refined; its own score is the first best.
    seed_gapless_threading(x, y, fast, scales.search_scale, scales.pair_cutoff, w.tm, w.best_map);
    // The threading map's own score becomes best_tm directly, so its refinement replaces it only
    // when strictly better.
    best_tm = score_map(w.best_map);
    take_current(refine(kBothGaps, scales.refine_iterations));

    // 2: secondary structure alone.
    dp_align_secondary(w.dp, xc.secondary, yc.secondary, kSecondaryGap, w.current_map);
    score_and_refine(0.2, kBothGaps, scales.refine_iterations);

    // 3: local superposition of fragment pairs.
    if (seed_local_superposition(x, y, fast, scales.search_scale, scales.pair_cutoff, w, w.current_map))
        score_and_refine(scales.refine_ratio, kBothGaps, kShortRefinement);
    else
        std::fputs(kLocalSeedWarning, stderr);

    // 4: distance under the best superposition so far plus secondary structure.
    const SuperposedSecondaryScores cells =
        score_matrix_superposed_ss(x, y, xc.secondary, yc.secondary, w.best_map, scales.search_scale, w);
    // The cells come from distances under the motion of the best map so far, so this seed depends
    // on seeds 1 to 3.
    dp_align_scores(w.dp, cells, kSecondaryGap, w.current_map);
    score_and_refine(scales.refine_ratio, kBothGaps, scales.refine_iterations);

    // 5: fragment threading; when it tries nothing the previous map is scored again.
    seed_fragment_threading(x, y, fast, kFragmentStartCutoff, scales.search_scale, scales.pair_cutoff, w,
                            w.current_map);
    score_and_refine(scales.refine_ratio, kOpenFreeGap, kShortRefinement);

    // If no residue of y is paired in the best map, the message goes to standard output and a
    // default-constructed result is returned.
    if (std::none_of(w.best_map.begin(), w.best_map.end(), [](std::int32_t i) { return i >= 0; })) {
        std::fputs(kNoAlignmentMessage, stdout);
        return {};
    }

    // The final superposition of the best alignment decides which pairs are close.
    std::size_t n = collect_aligned_pairs(x, y, w.best_map, w.tm);
    // Unlike seed_search, this searches from every start unless fast, and leaves norm_length at
    // its default.
    const TmSearchParams final_search{.start_step = fast ? std::size_t{40} : std::size_t{1},
                                      .sum = PairSum::ClosePairs,
                                      .cutoff_base = scales.pair_cutoff,
                                      .close_cut = scales.close_cut,
                                      .d0 = scales.search_scale};
    Superposition final_motion;
    search_tm_superposition_average(first(w.tm.pair_x, n), first(w.tm.pair_y, n), final_search, w.tm, final_motion);
    // x is moved once, so the closeness test and the RMSD below see the same final positions.
    for (std::size_t i = 0; i < x.size(); ++i) w.moved_x[i] = apply(final_motion, x[i]);
    std::vector<std::int32_t>& kept = w.scratch_map;
    for (std::size_t j = 0; j < y.size(); ++j) {
        const std::int32_t i = w.best_map[j];
        const bool close =
            i >= 0 && std::sqrt(squared_distance(w.moved_x[static_cast<std::size_t>(i)], y[j])) <= scales.close_cut;
        kept[j] = close ? i : -1;
    }

    StructureAlignment result;
    n = collect_aligned_pairs(w.moved_x, y, kept, w.tm);
    result.aligned_count = static_cast<std::int32_t>(n);
    double residual;
    Superposition unused;
    superpose_least_squares(first(w.tm.pair_x, n), first(w.tm.pair_y, n), SuperpositionMode::ResidualOnly, unused,
                            residual);
    // This is the root of the mean squared deviation of the kept pairs after their own best fit.
    result.rmsd = std::sqrt(residual / static_cast<double>(n));

    // The pairs are collected again from the unmoved x, because each final score searches its own
    // superposition.
    collect_aligned_pairs(x, y, kept, w.tm);
    // A positive sum of the two molecule_type counts selects nucleotide scales.
    const bool nucleotide = molecule_type > 0;
    const auto final_score = [&](std::size_t length) {
        const double d0 = tm_scale(length, nucleotide);
        const TmSearchParams params{.start_step = 1,
                                    .sum = PairSum::AllPairs,
                                    .cutoff_base = clamp_cutoff(d0),
                                    .close_cut = scales.close_cut,
                                    .d0 = d0,
                                    .norm_length = static_cast<double>(length)};
        Superposition motion_of_score;
        return search_tm_superposition(first(w.tm.pair_x, n), first(w.tm.pair_y, n), params, w.tm, motion_of_score);
    };
    // tm1 uses y's length and tm2 uses x's, each with its own d0, a cutoff clamped from it, and a
    // search from every start over all kept pairs.
    result.tm1 = final_score(y.size());
    result.tm2 = final_score(x.size());
    return result;
}

}  // namespace kovra::structure
