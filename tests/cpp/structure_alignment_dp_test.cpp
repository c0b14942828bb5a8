#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "runnable_simd_levels.h"
#include "structure_engine/alignment_dp.h"
#include "structure_engine/alignment_refinement.h"

namespace kovra::structure {
namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// A hand-made score table: rows are x residues, columns y residues.
struct TableScores {
    std::vector<std::vector<double>> s;
    void fill_row(std::size_t i, std::span<double> out) const {
        for (std::size_t j = 0; j < out.size(); ++j) out[j] = s[i][j];
    }
};

std::vector<std::int32_t> align(const std::vector<std::vector<double>>& s, double gap,
                                SimdLevel level = best_simd_level()) {
    const std::size_t len1 = s.size(), len2 = s[0].size();
    DpTables tables(len1, len2, level);
    std::vector<std::int32_t> map(len2, 7);
    dp_align_scores(tables, TableScores{s}, gap, map);
    return map;
}

// The recurrence written out with a full table of values and a traceback
// that recomputes each choice from it.
std::vector<std::int32_t> align_with_value_table(const std::vector<std::vector<double>>& s, double gap) {
    const std::size_t len1 = s.size(), len2 = s[0].size();
    std::vector<std::vector<double>> value(len1 + 1, std::vector<double>(len2 + 1, 0.0));
    std::vector<std::vector<int>> path(len1 + 1, std::vector<int>(len2 + 1, 0));
    const auto up_of = [&](std::size_t i, std::size_t j) { return value[i - 1][j] + (path[i - 1][j] ? gap : 0.0); };
    const auto left_of = [&](std::size_t i, std::size_t j) { return value[i][j - 1] + (path[i][j - 1] ? gap : 0.0); };
    for (std::size_t i = 1; i <= len1; ++i)
        for (std::size_t j = 1; j <= len2; ++j) {
            const double up = up_of(i, j), left = left_of(i, j);
            const double diagonal = value[i - 1][j - 1] + s[i - 1][j - 1];
            if (diagonal >= up && diagonal >= left) {
                path[i][j] = 1;
                value[i][j] = diagonal;
            } else {
                value[i][j] = left >= up ? left : up;
            }
        }
    std::vector<std::int32_t> map(len2, -1);
    std::size_t i = len1, j = len2;
    while (i > 0 && j > 0) {
        if (path[i][j]) {
            map[j - 1] = static_cast<std::int32_t>(i - 1);
            --i;
            --j;
        } else if (left_of(i, j) >= up_of(i, j)) {
            --j;
        } else {
            --i;
        }
    }
    return map;
}

TEST(AlignmentDp, TieRulesOnHandMadeTables) {
    struct Case {
        const char* name;
        std::vector<std::vector<double>> s;
        double gap;
        std::vector<std::int32_t> map;
    };
    const Case cases[] = {
        {"all zero: every cell ties and goes diagonally, so the ends align",
         {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}}, -0.6, {-1, -1, 0, 1, 2}},
        {"all zero, more rows than columns", {{0, 0}, {0, 0}, {0, 0}, {0, 0}}, 0.0, {2, 3}},
        {"the diagonal wins a tie with its neighbours: 1 + 0 against 0 + 1",
         {{1, 0}, {0, 1}}, 0.0, {0, 1}},
        // Cell (2, 1) is reached from above (1 beats 0); at (2, 2) up = 1,
        // left = 1 and the diagonal 0: left is taken, y residue 1 stays out.
        {"equal up and left: the traceback moves left", {{1, -5}, {-5, -5}}, 0.0, {0, -1}},
        {"a NaN diagonal is never taken", {{kNaN, kNaN}, {kNaN, kNaN}}, 0.0, {-1, -1}},
        // Skipping x residue 1 costs the gap once, however long the gap.
        {"a free gap lets the better pairs through", {{1, 0, 0}, {0, 0, 0}, {0, 0.9, 0}, {0, 0, 0.9}}, 0.0, {0, 2, 3}},
        {"an opening penalty above their gain keeps the chains in step",
         {{1, 0, 0}, {0, 0, 0}, {0, 0.9, 0}, {0, 0, 0.9}}, -1.0, {1, 2, 3}},
        {"a long gap costs the penalty once", {{1, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 1}}, -0.6, {0, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(align(c.s, c.gap), c.map);
        EXPECT_EQ(align_with_value_table(c.s, c.gap), c.map);
    }
}

// One step byte per cell, rows filled in skewed blocks at every
// instruction-set level, gives the maps of the full value table, also on
// tables full of ties, and every map is collinear.
TEST(AlignmentDp, StepBitsMatchTheValueTable) {
    std::mt19937_64 rng(17);
    for (int round = 0; round < 400; ++round) {
        const std::size_t len1 = 1 + rng() % 14, len2 = 1 + rng() % 14;
        const bool ties = round % 2 == 0;
        std::vector<std::vector<double>> s(len1, std::vector<double>(len2));
        for (auto& row : s)
            for (double& v : row)
                v = round % 5 == 4 && rng() % 8 == 0 ? kNaN
                    : ties                           ? static_cast<double>(rng() % 3) * 0.5
                                                     : std::uniform_real_distribution<double>(0, 1)(rng);
        const double gap = (round / 2) % 3 == 0 ? 0.0 : -0.6 * static_cast<double>((round / 2) % 3);
        const std::vector<std::int32_t> got = align_with_value_table(s, gap);
        for (const SimdLevel level : runnable_simd_levels()) ASSERT_EQ(align(s, gap, level), got) << round;
        std::int32_t last = -1;
        for (std::int32_t i : got) {
            if (i < 0) continue;
            ASSERT_GT(i, last);
            last = i;
        }
    }
}

TEST(AlignmentDp, SecondaryAndSuperposedScores) {
    DpTables tables(6, 6);
    std::vector<std::int32_t> map(6);
    dp_align_secondary(tables, "CHHHEC", "CHHHEC", -1.0, map);
    EXPECT_EQ(map, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));

    // Codes that agree only in a shifted window pull the alignment over.
    DpTables shifted(6, 4);
    std::vector<std::int32_t> four(4);
    dp_align_secondary(shifted, "CCHHEE", "HHEE", -1.0, four);
    EXPECT_EQ(four, (std::vector<std::int32_t>{2, 3, 4, 5}));

    // A chain against a shifted copy of itself: under the motion that undoes
    // the shift every residue finds its twin, under the identity the
    // alignment follows the nearest points instead.
    std::vector<Coord> x, y;
    for (int i = 0; i < 6; ++i) x.push_back({3.8 * i, (i % 2) * 2.0, 0.0});
    for (const Coord& p : x) y.push_back({p[0] + 100.0, p[1], p[2]});
    Superposition back;
    back.translation = {100.0, 0.0, 0.0};
    dp_align_superposed(tables, x, CoordColumns(y), back, 4.0, -0.6, map);
    EXPECT_EQ(map, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
}

// Chains for the refinement: a bent chain and a copy with one residue left
// out, so only an alignment with a gap lines them up.
struct GappedPair {
    std::vector<Coord> x, y;
    GappedPair() {
        for (int i = 0; i < 40; ++i) x.push_back({3.8 * i, 6.0 * std::sin(0.7 * i), 5.0 * std::cos(0.4 * i)});
        for (int i = 0; i < 40; ++i)
            if (i != 20) y.push_back(x[static_cast<std::size_t>(i)]);
    }
};

TEST(AlignmentRefinement, ImprovesAndStopsAsTold) {
    const GappedPair c;
    const TmSearchParams search{.start_step = 40, .sum = PairSum::ClosePairs, .cutoff_base = 4.5, .close_cut = 6.0,
                                .d0 = 1.5, .norm_length = 39.0};
    AlignmentWorkspace work(c.x, c.y);
    std::vector<std::int32_t> out(c.y.size(), 5);

    // Nothing to run: -1 and nothing touched.
    for (const auto& [first, end, iterations] : {std::tuple{1, 1, 30}, std::tuple{1, 0, 30}, std::tuple{0, 2, 0}}) {
        Superposition motion;
        motion.translation = {1.0, 2.0, 3.0};
        EXPECT_EQ(refine_alignment_dp(c.x, c.y, motion, first, end, iterations, search, work, out),
                  -1.0);
        EXPECT_EQ(out, std::vector<std::int32_t>(c.y.size(), 5));
        EXPECT_EQ(motion.translation, (Coord{1.0, 2.0, 3.0}));
    }

    // From a motion that is 3 Å off, the refinement finds the gapped alignment.
    Superposition motion;
    motion.translation = {3.0, 0.0, 0.0};
    const double best = refine_alignment_dp(c.x, c.y, motion, 0, 2, 30, search, work, out);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 40; ++i)
        if (i != 20) expected.push_back(i);
    EXPECT_EQ(out, expected);
    EXPECT_NEAR(best, 1.0, 1e-9);
}

}  // namespace
}  // namespace kovra::structure
