// Global alignment of two chains by dynamic programming, with a gap penalty
// charged only when a gap opens right after an aligned pair: extending a gap,
// and gaps before the first aligned pair, cost nothing.
//
// Rows i = 1 .. len1 stand for x residues, columns j = 1 .. len2 for y
// residues. Cell (i, j) takes the diagonal (value(i-1, j-1) + s(i, j)) when
// it is at least both the up and the left value, so the diagonal wins every
// tie and a NaN diagonal never wins; otherwise it takes left when left >= up,
// else up. The traceback from (len1, len2) follows the same choices. Only one
// byte of step bits is kept per cell; the values live in two rows.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "structure_engine/coordinates.h"

namespace kovra::structure {

// The work memory of every run on one pair of chains, allocated once and
// reused; a run initialises what it reads.
struct DpTables {
    DpTables(std::size_t len1, std::size_t len2);

    std::size_t len1, len2;
    std::vector<std::uint8_t> steps;          // (len1 + 1) x (len2 + 1) step bits, row-major
    std::vector<double> previous, current;    // values of rows i - 1 and i, len2 + 1 each
    std::vector<double> cell;                 // s(i, j) of the current row, len2 entries
};

// Fills out[j] = s(i + 1, j + 1) for every y residue j of x residue i.
template <class S>
concept CellScoreRows = requires(const S& s, std::size_t i, std::span<double> out) { s.fill_row(i, out); };

namespace detail {
void dp_fill_row(DpTables& tables, std::size_t i, double gap);
void dp_start(DpTables& tables);
void dp_traceback(const DpTables& tables, std::span<std::int32_t> map);
}  // namespace detail

// Aligns by the cell scores of `scores` with gap penalty `gap` (negative or
// zero) and writes map[j] = the x residue aligned to y residue j, or -1
// (map holds len2 entries). Every map written is collinear.
template <CellScoreRows S>
void dp_align_scores(DpTables& tables, const S& scores, double gap, std::span<std::int32_t> map) {
    detail::dp_start(tables);
    for (std::size_t i = 1; i <= tables.len1; ++i) {
        scores.fill_row(i - 1, tables.cell);
        detail::dp_fill_row(tables, i, gap);
    }
    detail::dp_traceback(tables, map);
}

// s(i, j) = 1 / (1 + d^2 / w2), d the distance of motion(x[i-1]) from y[j-1].
void dp_align_superposed(DpTables& tables, std::span<const Coord> x, std::span<const Coord> y,
                         const Superposition& motion, double w2, double gap, std::span<std::int32_t> map);

// s(i, j) = 1 when the secondary-structure codes secx[i-1] and secy[j-1] are
// equal, else 0.
void dp_align_secondary(DpTables& tables, std::string_view secx, std::string_view secy, double gap,
                        std::span<std::int32_t> map);

}  // namespace kovra::structure
