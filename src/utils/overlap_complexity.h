// Overlap complexity of spaced-seed patterns: how strongly the match
// positions of two patterns coincide under every relative shift, and the
// table of it over a set that the hill-climbing optimiser keeps up to date.
//
// OC(p, q) = sum over shifts s from -(L_q - 1) to L_p - 1 of 2^c(s), c(s)
// the number of match pairs (a in p, b in q) with a - b = s. It is computed
// in doubles as (L_p + L_q - 1) - k + the powers of the k shifts with c > 0,
// the powers summed smallest first. That order makes OC(p, q) and OC(q, p)
// the same bits even where the sum rounds (the counts of q against p are
// those of p against q, mirrored), and every path gives those bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "utils/error.h"
#include "utils/sw_pattern.h"

namespace kovra {

// The reference: shift counts gathered in a hash map.
double overlap_complexity_reference(const SWPattern& p, const SWPattern& q);

// Patterns of at most 64 positions: match positions as bit masks, each
// shift's count one popcount.
inline constexpr std::uint64_t MASK_PATTERN_MAX_LENGTH = 64;
std::uint64_t match_mask(const SWPattern& pattern);
double overlap_complexity_masks(std::uint64_t mask_p, std::uint64_t length_p, std::uint64_t mask_q,
                                std::uint64_t length_q);

// The mask path when both patterns fit it, else the reference.
double overlap_complexity(const SWPattern& p, const SWPattern& q);

// The optimiser's working state: the full symmetric n x n table of OC values
// and the set's score, the sum of entry (i, j) over i <= j. The score starts
// from negative zero (so an empty set scores -0.0) and afterwards follows
// every change through differences, never summed afresh.
class OverlapScores {
public:
    // A MemoryError when the table cannot be had.
    static Result<OverlapScores> build(std::span<const SWPattern> patterns);

    // After pattern r changed: for each i in order, take entry (i, r) out of
    // the score, recompute it, store it at (i, r) and (r, i), add it back.
    void update_row(std::span<const SWPattern> patterns, std::size_t r);

    // update_row after pattern r went back to what it was when its entries
    // were `previous` (the column as copy_column gave it): the same
    // arithmetic on the score, the values taken from there instead of
    // recomputed, which gives them bit for bit.
    void restore_row(std::span<const SWPattern> patterns, std::size_t r, std::span<const double> previous);
    void copy_column(std::size_t r, std::vector<double>& out) const;

    double total() const noexcept { return total_; }
    double entry(std::size_t i, std::size_t j) const noexcept { return table_[i * n_ + j]; }

private:
    double score(std::span<const SWPattern> patterns, std::size_t i, std::size_t j) const;
    void refresh_mask(std::span<const SWPattern> patterns, std::size_t r);
    void replace_entry(std::size_t i, std::size_t r, double v);

    std::size_t n_ = 0;
    std::vector<double> table_;
    // Match masks, kept while every pattern fits the mask path.
    std::vector<std::uint64_t> masks_;
    bool use_masks_ = false;
    double total_ = -0.0;
};

}  // namespace kovra
