/*
 * Builds starting alignment maps of x against y in four ways: gapless shifts of y along x,
 * distance alignment under superpositions of fragment pairs, a secondary-structure cell scorer
 * under the superposition of an existing map, and threading of the longest linked fragment along
 * the other chain. The candidate seeds fill work.scratch_map, score each candidate with
 * quick_alignment_score in the shared tm buffers, and copy the winner to out.
 */
#include "structure_engine/initial_alignments.h"

#include <algorithm>
#include <cmath>

#include "structure_engine/quick_alignment_score.h"
#include "structure_engine/superposition.h"
#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

using Index = std::int64_t;

// Signed 64-bit sizes let shift and offset ranges start below zero without unsigned wrap-around.
Index signed_size(std::size_t n) { return static_cast<Index>(n); }

// Shift k of the gapless threading: y residue j on x residue j + k.
void write_shift(std::span<std::int32_t> map, Index k, Index xlen) {
    // Example: k = -2, xlen = 5 and four y residues give -1, -1, 0, 1.
    for (std::size_t j = 0; j < map.size(); ++j) {
        const Index i = signed_size(j) + k;
        map[j] = i >= 0 && i < xlen ? static_cast<std::int32_t>(i) : -1;
    }
}

// Distance scale of the distance-aligned candidates (seeds 3 and 4).
double candidate_scale(double search_scale) { return search_scale + 1.5; }

// Writes the fragment's residues to list, cut to the middle from 10 % to
// 89 % of them when the fragment spans the whole shorter chain; returns how
// many were written.
std::size_t fragment_list(std::size_t start, std::size_t length, std::size_t min_len, std::span<std::int32_t> list) {
    // Example: a whole-chain fragment of 50 residues keeps positions 5 to 44 (0.89 * 50 = 44.5
    // truncates), 40 entries; a shorter fragment keeps all of them.
    std::size_t first = 0;
    std::size_t last = length - 1;
    if (length == min_len) {
        first = static_cast<std::size_t>(0.1 * static_cast<double>(length));
        last = static_cast<std::size_t>(0.89 * static_cast<double>(length));
    }
    for (std::size_t k = first; k <= last; ++k) list[k - first] = static_cast<std::int32_t>(start + k);
    return last - first + 1;
}

}  // namespace

double seed_gapless_threading(std::span<const Coord> x, std::span<const Coord> y, bool fast, double search_scale,
                              double pair_cutoff, TmWorkspace& work, std::span<std::int32_t> map) {
    const Index xlen = signed_size(x.size());
    const Index ylen = signed_size(y.size());
    // Example: xlen 30, ylen 20 give overlap max(11, 20) / 2 = 10 and shifts -10 to 20; in fast
    // mode the last shift is skipped unless the range is a multiple of 5.
    const Index overlap = std::max<Index>(11, std::min(xlen, ylen)) / 2;
    const Index step = fast ? 5 : 1;
    double best = -1.0;
    Index chosen = overlap - ylen;
    Superposition motion;
    for (Index k = overlap - ylen; k <= xlen - overlap; k += step) {
        write_shift(map, k, xlen);
        const double score = quick_alignment_score(x, y, map, search_scale, pair_cutoff, work, motion);
        // >= hands ties to the later shift.
        if (score >= best) {
            best = score;
            chosen = k;
        }
    }
    // The loop leaves the last tried shift in map, so the chosen one is written again; when no
    // shift is tried (two 3-residue chains give 2 to -2) this is shift overlap - ylen.
    write_shift(map, chosen, xlen);
    return best;
}

std::size_t local_start_step(std::size_t length, bool fast) {
    // Example: 300 residues give 45, 40 residues give min(15, 13) = 13, times 5 in fast mode; two
    // residues give 0, which the caller raises to 1.
    const std::size_t base = length > 250 ? 45 : length > 200 ? 35 : length >= 151 ? 25 : 15;
    return std::min(base, length / 3) * (fast ? 5 : 1);
}

bool seed_local_superposition(std::span<const Coord> x, std::span<const Coord> y, bool fast, double search_scale,
                              double pair_cutoff, AlignmentWorkspace& work, std::span<std::int32_t> out) {
    const std::size_t min_len = std::min(x.size(), y.size());
    const std::size_t step_x = std::max<std::size_t>(1, local_start_step(x.size(), fast));
    const std::size_t step_y = std::max<std::size_t>(1, local_start_step(y.size(), fast));
    // Example: min_len 100 gives lengths 20 and 50, min_len 300 gives 20 and 100, min_len 2 gives
    // 0 (skipped below) and 1.
    const std::size_t fragment_lengths[2] = {min_len > 59 ? 20 : min_len / 3, std::min<std::size_t>(min_len / 2, 100)};
    const double s = candidate_scale(search_scale);
    // Example: search_scale 5.0 gives s = 6.5 and w2 = 42.25.
    const double w2 = s * s;
    const std::span<std::int32_t> candidate(work.scratch_map);

    // Starting at 0.0 with the strict comparison below means only positive scores count and the
    // first of equal scores is kept.
    double best = 0.0;
    bool found = false;
    Superposition motion;
    double unused;
    for (const std::size_t f : fragment_lengths) {
        if (f == 0) continue;
        for (std::size_t i = 0; i + f <= x.size(); i += step_x) {
            for (std::size_t j = 0; j + f <= y.size(); j += step_y) {
                // motion is recomputed on every pass because quick_alignment_score resets it and
                // leaves its own fit there.
                superpose_least_squares(x.subspan(i, f), y.subspan(j, f), SuperpositionMode::MotionOnly, motion,
                                        unused);
                dp_align_superposed(work.dp, x, work.y_columns, motion, w2, 0.0, candidate);
                const double score =
                    quick_alignment_score(x, y, candidate, search_scale, pair_cutoff, work.tm, motion);
                if (score > best) {
                    std::copy(candidate.begin(), candidate.end(), out.begin());
                    best = score;
                    found = true;
                }
            }
        }
    }
    return found;
}

void SuperposedSecondaryScores::fill_row(std::size_t i, std::span<double> out) const {
    // Distance terms first, then the bonus: a residue on top of its partner with matching codes
    // scores 1 + 0.5 = 1.5.
    superposed_terms(apply(motion, x[i]), y, s2, out, level);
    const char code = secx[i];
    for (std::size_t j = 0; j < y.size(); ++j)
        if (secy[j] == code) out[j] += 0.5;
}

SuperposedSecondaryScores score_matrix_superposed_ss(std::span<const Coord> x, std::span<const Coord> y,
                                                     std::string_view secx, std::string_view secy,
                                                     std::span<const std::int32_t> best_map, double search_scale,
                                                     AlignmentWorkspace& w) {
    check(secx.size() == x.size() && secy.size() == y.size(), "secondary structure of the wrong length");
    TmWorkspace& work = w.tm;
    // best_map's pairs go into the workspace pair buffers; only the first n are fitted.
    const std::size_t n = collect_aligned_pairs(x, y, best_map, work);
    // The returned scorer holds spans to x and the secondary strings and a reference to
    // w.y_columns, so all of them must outlive it.
    SuperposedSecondaryScores scores{x, w.y_columns, secx, secy, Superposition{}, 0.0, w.dp.level};
    double unused;
    superpose_least_squares(std::span<const Coord>(work.pair_x).first(n), std::span<const Coord>(work.pair_y).first(n),
                            SuperpositionMode::MotionOnly, scores.motion, unused);
    const double s = candidate_scale(search_scale);
    scores.s2 = s * s;
    return scores;
}

ChainFragment longest_continuous_fragment(std::span<const Coord> chain, std::size_t min_length,
                                          double start_cutoff) {
    // Example: a 20-residue chain with min_length 4 needs min(4, 6) = 4 residues; a 9-residue
    // chain with min_length 8 needs 3.
    const std::size_t target = std::min(min_length, static_cast<std::size_t>(static_cast<double>(chain.size()) / 3.0));
    ChainFragment found;
    for (int k = 0;; ++k) {
        // Each cut-off is computed from start_cutoff rather than multiplied up: 4.0, 4.4, 4.84,
        // and so on.
        const double cutoff = k == 0 ? start_cutoff : start_cutoff * std::pow(1.1, k);
        // Non-finite coordinates never link, however far the cut-off grows.
        if (!std::isfinite(cutoff)) return found;
        const double cut2 = cutoff * cutoff;
        ChainFragment longest;
        std::size_t run_start = 0;
        for (std::size_t r = 0; r < chain.size(); ++r) {
            // The last residue, a gap at or above the cut-off, or a NaN distance (which compares
            // false) ends the current run.
            const bool linked = r + 1 < chain.size() && squared_distance(chain[r], chain[r + 1]) < cut2;
            if (linked) continue;
            const std::size_t length = r - run_start + 1;
            if (length > longest.length) longest = {run_start, length};
            run_start = r + 1;
        }
        found = longest;
        if (found.length >= target) return found;
    }
}

double seed_fragment_threading(std::span<const Coord> x, std::span<const Coord> y, bool fast, double start_cutoff,
                               double search_scale, double pair_cutoff, AlignmentWorkspace& work,
                               std::span<std::int32_t> out) {
    // Fast mode asks for longer fragments and overlaps of at least 7 instead of 3 residues.
    const std::size_t shortest = fast ? 8 : 4;
    const ChainFragment fx = longest_continuous_fragment(x, shortest, start_cutoff);
    const ChainFragment fy = longest_continuous_fragment(y, shortest, start_cutoff);
    const std::size_t length = std::min(fx.length, fy.length);
    const std::size_t min_len = std::min(x.size(), y.size());
    const Index xlen = signed_size(x.size());
    const Index ylen = signed_size(y.size());
    const Index least_overlap = signed_size(shortest) - 1;
    const std::span<std::int32_t> candidate(work.scratch_map);
    const std::span<std::int32_t> list(work.fragment);

    double best = -1.0;
    Superposition motion;
    const auto consider = [&] {
        const double score = quick_alignment_score(x, y, candidate, search_scale, pair_cutoff, work.tm, motion);
        // >= hands ties to the later candidate; best starting at -1.0 lets the first one in.
        if (score >= best) {
            best = score;
            std::copy(candidate.begin(), candidate.end(), out.begin());
        }
    };
    const auto overlap = [&](std::size_t n, Index other) {
        // Example: a 40-entry list against 100 residues needs max(least_overlap, 40 / 2.5) = 16
        // overlapping residues.
        return std::max(least_overlap, static_cast<Index>(static_cast<double>(std::min(signed_size(n), other)) / 2.5));
    };

    if (fx.length < fy.length || (fx.length == fy.length && x.size() <= y.size())) {
        // An x fragment along y: y residue j takes list entry p + j.
        const Index n = signed_size(fragment_list(fx.start, length, min_len, list));
        const Index o = overlap(static_cast<std::size_t>(n), ylen);
        // With n = 40, ylen = 100 and o = 16, offsets run from -84 to 24, every third in fast
        // mode.
        for (Index p = o - ylen; p <= n - o; p += fast ? 3 : 1) {
            for (Index j = 0; j < ylen; ++j) {
                const Index k = p + j;
                candidate[static_cast<std::size_t>(j)] = k >= 0 && k < n ? list[static_cast<std::size_t>(k)] : -1;
            }
            consider();
        }
    }
    // On a tie of both fragment and chain lengths both branches run, and consider compares all
    // their candidates.
    if (fx.length > fy.length || (fx.length == fy.length && x.size() >= y.size())) {
        // A y fragment along x: list entry k goes to x residue p + k.
        const Index n = signed_size(fragment_list(fy.start, length, min_len, list));
        const Index o = overlap(static_cast<std::size_t>(n), xlen);
        // This direction always steps by one, fast or not.
        for (Index p = o - n; p <= xlen - o; ++p) {
            // Cleared each time, since only fragment residues get an x index.
            std::fill(candidate.begin(), candidate.end(), -1);
            for (Index k = 0; k < n; ++k) {
                const Index i = p + k;
                // List entries are y indices here, so they pick the candidate slot, and i is the x
                // residue it receives.
                if (i >= 0 && i < xlen) candidate[static_cast<std::size_t>(list[static_cast<std::size_t>(k)])] =
                    static_cast<std::int32_t>(i);
            }
            consider();
        }
    }
    return best;
}

}  // namespace kovra::structure
