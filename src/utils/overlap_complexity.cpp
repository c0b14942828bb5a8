#include "utils/overlap_complexity.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace kovra {
namespace {

// 2^c for the counts the mask path can meet (0 to 64).
constexpr std::array<double, MASK_PATTERN_MAX_LENGTH + 1> powers_of_two = [] {
    std::array<double, MASK_PATTERN_MAX_LENGTH + 1> table{};
    double value = 1.0;
    for (double& entry : table) {
        entry = value;
        value *= 2.0;
    }
    return table;
}();

double combine(std::uint64_t length_p, std::uint64_t length_q, std::uint64_t nonzero_shifts, double powers) {
    const double shifts = static_cast<double>(length_p + length_q - 1);
    return (shifts - static_cast<double>(nonzero_shifts)) + powers;
}

// Hardware popcount where the machine has it, chosen once at load time; the
// counts are the same either way. Not under a sanitizer: the load-time
// resolver runs before the sanitizer's runtime exists.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define KOVRA_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define KOVRA_POPCOUNT_CLONES
#endif

bool fits_masks(const SWPattern& pattern) { return pattern.length <= MASK_PATTERN_MAX_LENGTH; }

// Calls visit(c) for each shift's count, in ascending shift order.
template <typename Visit>
inline void for_each_shift_count(std::uint64_t mask_p, std::uint64_t length_p, std::uint64_t mask_q,
                                 std::uint64_t length_q, Visit&& visit) {
    // Shift s = a - b. Negative shifts first, from -(L_q - 1) up: b = a + t.
    for (std::uint64_t t = length_q; t-- > 1;) visit(std::popcount((mask_p << t) & mask_q));
    // Then s = 0 .. L_p - 1: a = b + s.
    for (std::uint64_t s = 0; s < length_p; ++s) visit(std::popcount((mask_q << s) & mask_p));
}

}  // namespace

double overlap_complexity_reference(const SWPattern& p, const SWPattern& q) {
    std::unordered_map<std::int64_t, std::uint32_t> counts;
    for (std::uint64_t a : p.positions)
        for (std::uint64_t b : q.positions) ++counts[static_cast<std::int64_t>(a - b)];
    std::vector<std::uint32_t> ascending;
    ascending.reserve(counts.size());
    for (const auto& [shift, count] : counts) ascending.push_back(count);
    std::sort(ascending.begin(), ascending.end());
    double powers = -0.0;
    // 2^count; any count past the double range gives infinity.
    for (std::uint32_t count : ascending) powers += std::ldexp(1.0, static_cast<int>(std::min(count, 2048u)));
    return combine(p.length, q.length, ascending.size(), powers);
}

std::uint64_t match_mask(const SWPattern& pattern) {
    std::uint64_t mask = 0;
    for (std::uint64_t p : pattern.positions) mask |= std::uint64_t{1} << p;
    return mask;
}

KOVRA_POPCOUNT_CLONES double overlap_complexity_masks(std::uint64_t mask_p, std::uint64_t length_p,
                                                      std::uint64_t mask_q, std::uint64_t length_q) {
    // While the sum over every shift of 2^c stays below 2^53, so do all the
    // partial sums of the powers, which are then exact integers in any order,
    // and the result is that exact total rounded once: summed in integers,
    // converted at the end. No count exceeds the smaller weight; when that
    // is at most 52 the integer sum stays below 127 * 2^52 and cannot wrap.
    // A larger weight may give a count past 52, which alone puts the sum
    // past 2^53: such pairs take the rounding road directly.
    if (std::min(std::popcount(mask_p), std::popcount(mask_q)) <= 52) {
        std::uint64_t all = 0;
        for_each_shift_count(mask_p, length_p, mask_q, length_q,
                             [&](int c) { all += std::uint64_t{1} << c; });
        if (all < (std::uint64_t{1} << 53)) return static_cast<double>(all);
    }
    // Beyond that the double sum rounds step by step, smallest power first.
    std::array<std::uint8_t, MASK_PATTERN_MAX_LENGTH + 1> histogram{};
    for_each_shift_count(mask_p, length_p, mask_q, length_q, [&](int c) { ++histogram[c]; });
    double sum = -0.0;
    for (std::size_t c = 1; c <= MASK_PATTERN_MAX_LENGTH; ++c)
        for (std::uint8_t k = 0; k < histogram[c]; ++k) sum += powers_of_two[c];
    const std::uint64_t shifts = length_p + length_q - 1;
    return combine(length_p, length_q, shifts - histogram[0], sum);
}

double overlap_complexity(const SWPattern& p, const SWPattern& q) {
    if (fits_masks(p) && fits_masks(q))
        return overlap_complexity_masks(match_mask(p), p.length, match_mask(q), q.length);
    return overlap_complexity_reference(p, q);
}

Result<OverlapScores> OverlapScores::build(std::span<const SWPattern> patterns) {
    OverlapScores scores;
    const std::size_t n = patterns.size();
    std::size_t cells = 0;
    const auto refused = [n] {
        return memory_error("cannot hold the " + std::to_string(n) + " x " + std::to_string(n) +
                            " overlap table of the pattern set");
    };
    if (__builtin_mul_overflow(n, n, &cells)) return refused();
    try {
        scores.table_.resize(cells);
        scores.masks_.resize(n);
    } catch (const std::bad_alloc&) {
        return refused();
    } catch (const std::length_error&) {
        return refused();
    }
    scores.n_ = n;
    scores.use_masks_ = std::all_of(patterns.begin(), patterns.end(), fits_masks);
    if (scores.use_masks_)
        for (std::size_t i = 0; i < n; ++i) scores.masks_[i] = match_mask(patterns[i]);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j) scores.table_[i * n + j] = scores.score(patterns, i, j);
    double total = -0.0;
    for (std::size_t i = 0; i < n; ++i) {
        double row = -0.0;
        for (std::size_t j = i; j < n; ++j) row += scores.table_[i * n + j];
        total += row;
    }
    scores.total_ = total;
    return scores;
}

double OverlapScores::score(std::span<const SWPattern> patterns, std::size_t i, std::size_t j) const {
    if (use_masks_) return overlap_complexity_masks(masks_[i], patterns[i].length, masks_[j], patterns[j].length);
    return overlap_complexity_reference(patterns[i], patterns[j]);
}

void OverlapScores::refresh_mask(std::span<const SWPattern> patterns, std::size_t r) {
    if (!use_masks_) return;
    if (fits_masks(patterns[r]))
        masks_[r] = match_mask(patterns[r]);
    else
        use_masks_ = false;
}

void OverlapScores::replace_entry(std::size_t i, std::size_t r, double v) {
    total_ -= table_[i * n_ + r];
    table_[i * n_ + r] = v;
    table_[r * n_ + i] = v;
    total_ += v;
}

void OverlapScores::update_row(std::span<const SWPattern> patterns, std::size_t r) {
    refresh_mask(patterns, r);
    for (std::size_t i = 0; i < n_; ++i) replace_entry(i, r, score(patterns, i, r));
}

void OverlapScores::restore_row(std::span<const SWPattern> patterns, std::size_t r,
                                std::span<const double> previous) {
    refresh_mask(patterns, r);
    for (std::size_t i = 0; i < n_; ++i) replace_entry(i, r, previous[i]);
}

void OverlapScores::copy_column(std::size_t r, std::vector<double>& out) const {
    out.resize(n_);
    for (std::size_t i = 0; i < n_; ++i) out[i] = table_[i * n_ + r];
}

}  // namespace kovra
