#include "structure_engine/alignment_dp.h"

#include <algorithm>

#include "utils/internal_failure.h"

namespace kovra::structure {
namespace {

// Step bits of one cell: reached diagonally, or else by the left neighbour
// (neither bit: by the upper one).
constexpr std::uint8_t kDiagonal = 1;
constexpr std::uint8_t kLeft = 2;

// The value a neighbour offers: a gap opens (and costs) only after a
// diagonal step.
inline double offered(double value, std::uint8_t step, double gap) {
    return (step & kDiagonal) != 0 ? value + gap : value;
}

// Moved x residues scored against y by distance, computed row by row
// instead of stored.
struct SuperposedScores {
    std::span<const Coord> x, y;
    const Superposition& motion;
    double w2;

    void fill_row(std::size_t i, std::span<double> out) const {
        const Coord p = apply(motion, x[i]);
        for (std::size_t j = 0; j < y.size(); ++j) out[j] = 1.0 / (1.0 + squared_distance(p, y[j]) / w2);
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

DpTables::DpTables(std::size_t len1, std::size_t len2)
    : len1(len1), len2(len2), steps((len1 + 1) * (len2 + 1)), previous(len2 + 1), current(len2 + 1), cell(len2) {}

namespace detail {

void dp_start(DpTables& t) {
    std::fill(t.previous.begin(), t.previous.end(), 0.0);
    std::fill(t.steps.begin(), t.steps.begin() + static_cast<std::ptrdiff_t>(t.len2 + 1), std::uint8_t{0});
}

void dp_fill_row(DpTables& t, std::size_t i, double gap) {
    const std::size_t width = t.len2 + 1;
    const std::uint8_t* above = t.steps.data() + (i - 1) * width;
    std::uint8_t* steps = t.steps.data() + i * width;
    const double* prev = t.previous.data();
    double* cur = t.current.data();
    const double* cell = t.cell.data();

    steps[0] = 0;
    cur[0] = 0.0;
    double left_value = 0.0;
    std::uint8_t left_step = 0;
    for (std::size_t j = 1; j < width; ++j) {
        const double up = offered(prev[j], above[j], gap);
        const double left = offered(left_value, left_step, gap);
        const double diagonal = prev[j - 1] + cell[j - 1];
        std::uint8_t step;
        double value;
        if (diagonal >= up && diagonal >= left) {
            step = kDiagonal;
            value = diagonal;
        } else if (left >= up) {
            step = kLeft;
            value = left;
        } else {
            step = 0;
            value = up;
        }
        steps[j] = step;
        cur[j] = value;
        left_value = value;
        left_step = step;
    }
    t.previous.swap(t.current);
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

void dp_align_superposed(DpTables& tables, std::span<const Coord> x, std::span<const Coord> y,
                         const Superposition& motion, double w2, double gap, std::span<std::int32_t> map) {
    check(x.size() == tables.len1 && y.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SuperposedScores{x, y, motion, w2}, gap, map);
}

void dp_align_secondary(DpTables& tables, std::string_view secx, std::string_view secy, double gap,
                        std::span<std::int32_t> map) {
    check(secx.size() == tables.len1 && secy.size() == tables.len2, "alignment tables of the wrong size");
    dp_align_scores(tables, SecondaryScores{secx, secy}, gap, map);
}

}  // namespace kovra::structure
