#include "structure_engine/alignment_dp.h"

#include <algorithm>
#include <utility>

#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// Step bits of one cell: reached diagonally, or else by the left neighbour
// (neither bit: by the upper one).
constexpr std::uint8_t kDiagonal = 1;
constexpr std::uint8_t kLeft = 2;

// One row's state while a block is filled, at the column it reached: its
// value, the value it offers the cells right and below it (a gap opens, and
// costs, only after a diagonal step), its step bits, and its value one
// column before.
struct RowFront {
    double value = 0.0;
    double offer = 0.0;
    double before = 0.0;
    std::uint8_t step = 0;
};

// The next cell of a row from what its upper neighbour offers, its upper-left
// value plus its cell score, and the row's own front. The diagonal is taken
// when it is at least both others, so it wins every tie and a NaN diagonal
// never wins; otherwise left when left >= up, else up. Values are never NaN,
// so comparing the diagonal with the larger of the two is the same choice;
// nor -0.0, so an offer of value + 0.0 has the value's bits.
[[gnu::always_inline]] inline std::uint8_t update_cell(double up, double diagonal, RowFront& row, double gap) {
    const double left = row.offer;
    const bool take_left = left >= up;
    const double other = take_left ? left : up;
    const bool take_diagonal = diagonal >= other;
    row.before = row.value;
    row.value = take_diagonal ? diagonal : other;
    row.offer = take_diagonal ? diagonal + gap : other;
    row.step = static_cast<std::uint8_t>(static_cast<unsigned>(take_diagonal) * kDiagonal |
                                         static_cast<unsigned>(!take_diagonal & take_left) * kLeft);
    return row.step;
}

// Fills R rows at once, row r running r columns behind row 0: at each turn
// row r takes its upper neighbours from row r - 1's previous turn, so the R
// cells of a turn are independent.
template <std::size_t R>
void fill_block(DpTables& t, std::size_t first, double gap) {
    const std::size_t len2 = t.len2;
    const std::size_t width = len2 + 1;
    const double* above = t.above.data();
    const double* above_offer = t.above_offer.data();
    double* below = t.below.data();
    double* below_offer = t.below_offer.data();
    std::uint8_t* steps[R];
    const double* cells[R];
    for (std::size_t r = 0; r < R; ++r) {
        steps[r] = t.steps.data() + (first + r) * width;
        steps[r][0] = 0;
        cells[r] = t.cells.data() + r * len2;
    }
    below[0] = 0.0;
    below_offer[0] = 0.0;
    RowFront front[R];

    // Row k's cell of this turn, at column j = turn - k.
    const auto cell = [&]<std::size_t k>(std::size_t j) __attribute__((always_inline)) {
        if constexpr (k == 0) {
            steps[0][j] = update_cell(above_offer[j], above[j - 1] + cells[0][j - 1], front[0], gap);
        } else {
            const RowFront& up = front[k - 1];
            steps[k][j] = update_cell(up.offer, up.before + cells[k][j - 1], front[k], gap);
        }
        if constexpr (k == R - 1) {
            below[j] = front[k].value;
            below_offer[j] = front[k].offer;
        }
    };
    // From the last row up, so each row still sees the previous turn of the row above.
    const auto turn_cells = [&]<std::size_t... i>(std::size_t turn, bool edge, std::index_sequence<i...>)
                                __attribute__((always_inline)) {
        const auto one = [&]<std::size_t k>() __attribute__((always_inline)) {
            if (!edge || (turn > k && turn - k <= len2)) cell.template operator()<k>(turn - k);
        };
        (one.template operator()<R - 1 - i>(), ...);
    };
    constexpr auto rows = std::make_index_sequence<R>{};
    std::size_t turn = 1;
    for (; turn < R && turn < width + R - 1; ++turn) turn_cells(turn, true, rows);
    for (; turn <= len2; ++turn) turn_cells(turn, false, rows);
    for (; turn < width + R - 1; ++turn) turn_cells(turn, true, rows);
    t.above.swap(t.below);
    t.above_offer.swap(t.below_offer);
}

// Moved x residues scored against y by distance, computed row by row
// instead of stored.
struct SuperposedScores {
    std::span<const Coord> x;
    const CoordColumns& y;
    const Superposition& motion;
    double w2;
    SimdLevel level;

    void fill_row(std::size_t i, std::span<double> out) const {
        superposed_terms(apply(motion, x[i]), y, w2, out, level);
    }
};

struct SecondaryScores {
    std::string_view secx, secy;

    void fill_row(std::size_t i, std::span<double> out) const {
        const char code = secx[i];
        for (std::size_t j = 0; j < secy.size(); ++j) out[j] = secy[j] == code ? 1.0 : 0.0;
    }
};

}  // namespace

DpTables::DpTables(std::size_t len1, std::size_t len2, SimdLevel level)
    : len1(len1),
      len2(len2),
      level(level),
      steps((len1 + 1) * (len2 + 1)),
      above(len2 + 1),
      above_offer(len2 + 1),
      below(len2 + 1),
      below_offer(len2 + 1),
      cells(kBlockRows * len2) {}

namespace detail {

void dp_start(DpTables& t) {
    std::fill(t.above.begin(), t.above.end(), 0.0);
    std::fill(t.above_offer.begin(), t.above_offer.end(), 0.0);
    std::fill(t.steps.begin(), t.steps.begin() + static_cast<std::ptrdiff_t>(t.len2 + 1), std::uint8_t{0});
}

void dp_fill_rows(DpTables& t, std::size_t first, std::size_t count, double gap) {
    static_assert(DpTables::kBlockRows == 4);
    switch (count) {
        case 4: return fill_block<4>(t, first, gap);
        case 3: return fill_block<3>(t, first, gap);
        case 2: return fill_block<2>(t, first, gap);
        case 1: return fill_block<1>(t, first, gap);
        default: internal_failure("alignment block of no rows");
    }
}

void dp_traceback(const DpTables& t, std::span<std::int32_t> map) {
    check(map.size() == t.len2, "alignment map of the wrong length");
    std::fill(map.begin(), map.end(), -1);
    const std::size_t width = t.len2 + 1;
    std::size_t i = t.len1;
    std::size_t j = t.len2;
    while (i > 0 && j > 0) {
        const std::uint8_t step = t.steps[i * width + j];
        if ((step & kDiagonal) != 0) {
            map[j - 1] = static_cast<std::int32_t>(i - 1);
            --i;
            --j;
        } else if ((step & kLeft) != 0) {
            --j;
        } else {
            --i;
        }
    }
}

}  // namespace detail

void dp_align_superposed(DpTables& tables, std::span<const Coord> x, const CoordColumns& y,
                         const Superposition& motion, double w2, double gap, std::span<std::int32_t> map) {
    check(x.size() == tables.len1 && y.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SuperposedScores{x, y, motion, w2, tables.level}, gap, map);
}

void dp_align_secondary(DpTables& tables, std::string_view secx, std::string_view secy, double gap,
                        std::span<std::int32_t> map) {
    check(secx.size() == tables.len1 && secy.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SecondaryScores{secx, secy}, gap, map);
}

}  // namespace kovra::structure
