// Global alignment of two chains by dynamic programming, with a gap penalty
// charged only when a gap opens right after an aligned pair: extending a gap,
// and gaps before the first aligned pair, cost nothing.
//
// Rows i = 1 .. len1 stand for x residues, columns j = 1 .. len2 for y
// residues. Cell (i, j) takes the diagonal (value(i-1, j-1) + s(i, j)) when
// it is at least both the up and the left value, so the diagonal wins every
// tie and a NaN diagonal never wins; otherwise it takes left when left >= up,
// else up. The traceback from (len1, len2) follows the same choices. Only one
// byte of step bits is kept per cell; values are kept for a few rows only.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "core/exact/simd_level.h"
#include "structure_engine/coordinates.h"
#include "structure_engine/tm_terms.h"

namespace kovra::structure {

// The work memory of every run on one pair of chains, allocated once and
// reused; a run initialises what it reads.
struct DpTables {
    // Rows are filled kBlockRows at a time, each a column behind the one
    // above it, so that their cells do not wait on one another.
    static constexpr std::size_t kBlockRows = 4;

    DpTables(std::size_t len1, std::size_t len2, SimdLevel level = best_simd_level());

    std::size_t len1, len2;
    SimdLevel level;                          // of the row scorers; every level gives the same bits
    std::vector<std::uint8_t> steps;          // (len1 + 1) x (len2 + 1) step bits, row-major
    // Values, and what they offer the next row, of the row just above a
    // block and of its last row.
    std::vector<double> above, above_offer, below, below_offer;
    std::vector<double> cells;                // s(i, j) of a block's rows, kBlockRows x len2

    std::span<double> cell_row(std::size_t r) { return std::span<double>(cells).subspan(r * len2, len2); }
};

// Fills out[j] = s(i + 1, j + 1) for every y residue j of x residue i.
template <class S>
concept CellScoreRows = requires(const S& s, std::size_t i, std::span<double> out) { s.fill_row(i, out); };

namespace detail {
void dp_start(DpTables& tables);
// Rows first .. first + count - 1 (count <= kBlockRows), from their cell rows.
void dp_fill_rows(DpTables& tables, std::size_t first, std::size_t count, double gap);
void dp_traceback(const DpTables& tables, std::span<std::int32_t> map);
}  // namespace detail

// Aligns by the cell scores of `scores` with gap penalty `gap` (negative or
// zero) and writes map[j] = the x residue aligned to y residue j, or -1
// (map holds len2 entries). Every map written is collinear.
template <CellScoreRows S>
void dp_align_scores(DpTables& tables, const S& scores, double gap, std::span<std::int32_t> map) {
    detail::dp_start(tables);
    for (std::size_t first = 1; first <= tables.len1; first += DpTables::kBlockRows) {
        const std::size_t count = std::min(DpTables::kBlockRows, tables.len1 - first + 1);
        for (std::size_t r = 0; r < count; ++r) scores.fill_row(first - 1 + r, tables.cell_row(r));
        detail::dp_fill_rows(tables, first, count, gap);
    }
    detail::dp_traceback(tables, map);
}

// s(i, j) = 1 / (1 + d^2 / w2), d the distance of motion(x[i-1]) from y[j-1].
void dp_align_superposed(DpTables& tables, std::span<const Coord> x, const CoordColumns& y,
                         const Superposition& motion, double w2, double gap, std::span<std::int32_t> map);

// s(i, j) = 1 when the secondary-structure codes secx[i-1] and secy[j-1] are
// equal, else 0.
void dp_align_secondary(DpTables& tables, std::string_view secx, std::string_view secy, double gap,
                        std::span<std::int32_t> map);

}  // namespace kovra::structure
