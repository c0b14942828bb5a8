/*
 * Tests the TM-score pieces: the fragment lengths and start positions a search walks, and
 * sum_tm_pairs, which scores pairs under a motion and lists the close ones. It also tests
 * search_tm_superposition with its averaged variant, and quick_alignment_score, which scores an
 * alignment map. Inputs come from random chains with 3.8 steps, one fixed turn and shift, and
 * PairsAt, which places each pair at a chosen distance under the identity so that expected sums
 * can be written with term. Each search test reuses one TmWorkspace sized to its chain across all
 * of its calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "structure_engine/quick_alignment_score.h"
#include "structure_engine/tm_score_search.h"

namespace kovra::structure {
namespace {

// Used as coordinates or distances to check that non-finite pairs are skipped and that calls still
// return.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A chain of n alpha carbons 3.8 apart with random bends.
std::vector<Coord> random_chain(std::mt19937_64& rng, int n) {
    // Gaussian components give a direction with no preferred axis; rescaling it to 3.8 keeps every
    // neighbour exactly 3.8 away.
    std::normal_distribution<double> g;
    std::vector<Coord> out{{10.0, -5.0, 20.0}};
    while (static_cast<int>(out.size()) < n) {
        Coord step{g(rng), g(rng), g(rng)};
        const double len = std::sqrt(step[0] * step[0] + step[1] * step[1] + step[2] * step[2]);
        const Coord& last = out.back();
        out.push_back({last[0] + 3.8 * step[0] / len, last[1] + 3.8 * step[1] / len, last[2] + 3.8 * step[2] / len});
    }
    return out;
}

// A turn of 1.1 radians about z, then a shift of (4, -30, 12.5).
Superposition turn_and_shift() {
    const double c = std::cos(1.1), s = std::sin(1.1);
    return {{{{c, -s, 0.0}, {s, c, 0.0}, {0.0, 0.0, 1.0}}}, {4.0, -30.0, 12.5}};
}

// out[k] is x[k] carried through s.
std::vector<Coord> moved(const std::vector<Coord>& x, const Superposition& s) {
    std::vector<Coord> out;
    for (const Coord& p : x) out.push_back(apply(s, p));
    return out;
}

TEST(TmFragments, LengthsAndStarts) {
    struct Lengths {
        std::size_t n;
        std::vector<std::size_t> lengths;
    };
    // The expected list is n, then halvings rounded down, closed by 4, with at most six entries.
    // For example, 17 gives 8 and then 4; 100 gives 50, 25, 12, 6 and then 4 where 3 would fall
    // below 4; 1000 stops at 62 to leave room for the 4. Any n up to 4, 0 included, gives just n.
    const Lengths lengths[] = {{0, {0}},          {1, {1}},          {4, {4}},
                               {5, {5, 4}},       {9, {9, 4}},       {17, {17, 8, 4}},
                               {80, {80, 40, 20, 10, 5, 4}},         {100, {100, 50, 25, 12, 6, 4}},
                               {1000, {1000, 500, 250, 125, 62, 4}}};
    for (const Lengths& c : lengths) {
        const FragmentLengths got = tm_fragment_lengths(c.n);
        EXPECT_EQ(std::vector<std::size_t>(got.values.begin(), got.values.begin() + got.count), c.lengths) << c.n;
    }
    struct Starts {
        std::size_t last, step;
        std::vector<std::size_t> starts;
    };
    // Starts advance by step from 0, and when a step would pass last, last itself becomes the
    // final start: 81 by 40 gives 0, 40, 80, 81, and 39 by 40 gives 0, 39. A step of 0 acts as 1.
    const Starts starts[] = {{50, 40, {0, 40, 50}}, {0, 40, {0}},          {3, 1, {0, 1, 2, 3}},
                             {80, 40, {0, 40, 80}}, {81, 40, {0, 40, 80, 81}}, {39, 40, {0, 39}},
                             {2, 0, {0, 1, 2}}};
    for (const Starts& c : starts) {
        std::vector<std::size_t> got;
        std::size_t s = 0;
        // do-while, because start 0 is always taken before next_fragment_start decides whether
        // there is another.
        do got.push_back(s);
        while (next_fragment_start(s, c.step, c.last));
        EXPECT_EQ(got, c.starts) << c.last << " by " << c.step;
    }
}

// Pairs k at distance d[k] under the identity: x_k = (0, k, 0), y_k = (d_k, k, 0).
struct PairsAt {
    std::vector<Coord> x, y;
    // Only the x offset d[k] separates x_k from y_k, so a NaN or infinite d makes just that pair's
    // distance non-finite.
    explicit PairsAt(const std::vector<double>& d) {
        for (std::size_t k = 0; k < d.size(); ++k) {
            x.push_back({0.0, static_cast<double>(k), 0.0});
            y.push_back({d[k], static_cast<double>(k), 0.0});
        }
    }
};

// Per-pair term: 1 at d = 0 and 1/2 at d = d0; for example, term(8, 3) = 1 / (1 + 64/9) = 9/73.
double term(double d, double d0) { return 1.0 / (1.0 + d * d / (d0 * d0)); }

TEST(TmPairSum, CloseListsAndSums) {
    struct Case {
        const char* name;
        std::vector<double> distances;
        double cutoff;
        PairSum method;
        double close_cut;
        std::vector<std::int32_t> close;
        double score;
    };
    const double d0 = 2.0;
    // Close pairs lie strictly under cutoff; when there are more than three pairs and fewer than
    // three are close, the cut-off widens in 0.5 steps until three are close or every finite pair
    // is (the 4-pair case reaches 12.5 and catches 10, 11 and 12). The 1e9 case must yield the
    // three nearest pairs, though stepping by 0.5 would take billions of rounds. AllPairs sums
    // every term; ClosePairs sums only those at or under close_cut.
    const Case cases[] = {
        {"three pairs beyond the cut-off: one pass", {6, 7, 8}, 3.5, PairSum::AllPairs, 0.0, {},
         term(6, d0) + term(7, d0) + term(8, d0)},
        {"four pairs: the cut-off grows to 12.5", {10, 13, 11, 12}, 3.5, PairSum::AllPairs, 0.0, {0, 2, 3},
         term(10, d0) + term(13, d0) + term(11, d0) + term(12, d0)},
        {"a pair exactly at the cut-off is not close", {3, 1, 1, 2}, 3.0, PairSum::AllPairs, 0.0, {1, 2, 3},
         term(3, d0) + 2 * term(1, d0) + term(2, d0)},
        {"a pair exactly at close_cut adds", {3, 4, 1}, 3.5, PairSum::ClosePairs, 3.0, {0, 2}, term(3, d0) + term(1, d0)},
        {"distances far beyond stepping", {1e9, 4e9, 2e9, 3e9}, 3.5, PairSum::ClosePairs, 5.0, {0, 2, 3}, 0.0},
        {"NaN and infinite distances never qualify", {kNaN, kInf, 5, kNaN, 100}, 3.5, PairSum::ClosePairs, 8.0, {2, 4},
         term(5, d0)},
        {"no finite distance at all", {kNaN, kInf, kNaN, kNaN}, 3.5, PairSum::ClosePairs, 8.0, {}, 0.0},
        {"no pairs", {}, 3.5, PairSum::AllPairs, 0.0, {}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PairsAt pairs(c.distances);
        // Filled with -7, and only the first close_count entries are compared; anything beyond
        // them is not checked.
        std::vector<std::int32_t> close(c.distances.size(), -7);
        const TmPairSum got =
            sum_tm_pairs(pairs.x, pairs.y, Superposition{}, c.cutoff, c.method, 2.0, c.close_cut, d0, close);
        EXPECT_EQ(std::vector<std::int32_t>(close.begin(), close.begin() + got.close_count), c.close);
        // The score is the term sum divided by the 2.0 passed after the method.
        EXPECT_DOUBLE_EQ(got.score, c.score / 2.0);
    }
}

// The widened close list is the one the step-by-step loop ends on.
TEST(TmPairSum, WideningMatchesStepping) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> far(3.0, 60.0);
    for (int round = 0; round < 2000; ++round) {
        std::vector<double> d(4 + rng() % 6);
        for (double& v : d) v = far(rng);
        // Between 4 and 9 distances in [3, 60), with cut-offs from 3.5 to 5.25 in steps of 0.25.
        const double cutoff = 3.5 + 0.25 * static_cast<double>(rng() % 8);
        const PairsAt pairs(d);
        std::vector<std::int32_t> stepped;
        // The reference rebuilds the list at cutoff + 0.5 r for r = 0, 1, 2 and so on until it
        // holds three pairs; this ends because there are at least four finite distances.
        for (int r = 0; stepped.size() < 3; ++r) {
            const double cut = r == 0 ? cutoff : cutoff + 0.5 * r;
            stepped.clear();
            for (std::size_t k = 0; k < d.size(); ++k)
                if (squared_distance(pairs.x[k], pairs.y[k]) < cut * cut) stepped.push_back(static_cast<std::int32_t>(k));
        }
        std::vector<std::int32_t> close(d.size());
        const TmPairSum got = sum_tm_pairs(pairs.x, pairs.y, Superposition{}, cutoff, PairSum::AllPairs, 1.0, 0.0, 1.0,
                                           close);
        // ASSERT stops at the first mismatching round instead of reporting up to 2000 of them.
        ASSERT_EQ(std::vector<std::int32_t>(close.begin(), close.begin() + got.close_count), stepped) << round;
    }
}

TEST(TmSearch, ExactCopies) {
    std::mt19937_64 rng(9);
    const std::vector<Coord> x = random_chain(rng, 30);
    TmWorkspace work(30);
    // norm_length 60 is twice the chain length, so identical lists score 30 terms of 1 over 60,
    // which is 0.5.
    const TmSearchParams params{.start_step = 40, .sum = PairSum::AllPairs, .cutoff_base = 4.5, .d0 = 3.0, .norm_length = 60.0};
    Superposition best;

    // Identical lists: every term is 1 under the identity.
    EXPECT_NEAR(search_tm_superposition(x, x, params, work, best), 0.5, 1e-12);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(best.rotation[i][j], i == j ? 1.0 : 0.0, 1e-9);
        EXPECT_NEAR(best.translation[i], 0.0, 1e-9);
    }
    // The averaged variant reports 1.0 on the same lists and workspace.
    EXPECT_NEAR(search_tm_superposition_average(x, x, params, work, best), 1.0, 1e-12);

    // A turned and shifted copy is found again.
    const Superposition truth = turn_and_shift();
    const std::vector<Coord> y = moved(x, truth);
    EXPECT_NEAR(search_tm_superposition_average(x, y, params, work, best), 1.0, 1e-12);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(best.rotation[i][j], truth.rotation[i][j], 1e-9);
        EXPECT_NEAR(best.translation[i], truth.translation[i], 1e-9);
    }

    // No pairs: 0 with the identity.
    best = truth;
    EXPECT_EQ(search_tm_superposition({}, {}, params, work, best), 0.0);
    EXPECT_EQ(best.rotation, Superposition{}.rotation);
    EXPECT_EQ(best.translation, (Coord{0.0, 0.0, 0.0}));
}

// 20 pairs of an exact copy and 10 moved 50 away: the whole-list fit is
// pulled off by the far pairs, a fragment fit inside the copy is not, and
// with the close-pair sum only the 20 count.
TEST(TmSearch, FragmentsFindTheMatchingCore) {
    std::mt19937_64 rng(13);
    const std::vector<Coord> x = random_chain(rng, 30);
    std::vector<Coord> y = moved(x, turn_and_shift());
    // Pairs 20 to 29 move 50 along z; with close_cut 5 they add nothing, leaving 20 exact terms
    // over norm_length 30.
    for (std::size_t k = 20; k < 30; ++k) y[k][2] += 50.0;
    TmWorkspace work(30);
    Superposition best;
    // A start step of 1 and one of 40, which exceeds the chain, must both reach the same score.
    for (std::size_t step : {std::size_t{1}, std::size_t{40}}) {
        const TmSearchParams params{.start_step = step, .sum = PairSum::ClosePairs, .cutoff_base = 4.5,
                                    .close_cut = 5.0, .d0 = 3.0, .norm_length = 30.0};
        EXPECT_NEAR(search_tm_superposition(x, y, params, work, best), 20.0 / 30.0, 1e-12) << step;
    }
}

TEST(TmSearch, NonFiniteCoordinatesEnd) {
    std::mt19937_64 rng(17);
    std::vector<Coord> x = random_chain(rng, 12);
    std::vector<Coord> y = x;
    x[3][0] = kNaN;
    y[7][1] = kInf;
    // x[3] is NaN, y[7] is infinite and y[8] is finite but so large that its squared distance
    // overflows, leaving three unusable pairs.
    y[8] = {1e300, -1e300, 1e300};
    TmWorkspace work(12);
    Superposition best;
    for (PairSum sum : {PairSum::AllPairs, PairSum::ClosePairs}) {
        const TmSearchParams params{.start_step = 1, .sum = sum, .cutoff_base = 4.5, .close_cut = 5.0, .d0 = 3.0,
                                    .norm_length = 12.0};
        const double score = search_tm_superposition(x, y, params, work, best);
        // With AllPairs, only the return of the call is checked; with ClosePairs, the nine
        // untouched pairs match exactly, giving 9/12.
        if (sum == PairSum::ClosePairs) {
            EXPECT_NEAR(score, 9.0 / 12.0, 1e-9);
        }
    }
}

TEST(QuickAlignmentScore, HandComputedMaps) {
    std::mt19937_64 rng(21);
    const std::vector<Coord> x = random_chain(rng, 25);
    const std::vector<Coord> y = moved(x, turn_and_shift());
    TmWorkspace work(25);
    Superposition motion;
    // 3.0 is the d0 of term, as the y_bad check shows; the score is a plain sum of terms, not
    // divided by a length.
    const auto score = [&](const std::vector<std::int32_t>& map) {
        return quick_alignment_score(x, y, map, 3.0, 4.5, work, motion);
    };
    std::vector<std::int32_t> identity(25);
    // The identity map pairs residue j of x with residue j of y.
    for (int j = 0; j < 25; ++j) identity[j] = j;
    // Every pair falls within the first threshold: G1 after one fit.
    EXPECT_NEAR(score(identity), 25.0, 1e-9);
    // The fitted motion recovers the -30 shift along y from turn_and_shift.
    EXPECT_NEAR(motion.translation[1], -30.0, 1e-9);
    // An all -1 map has no pairs and scores 0.
    EXPECT_EQ(score(std::vector<std::int32_t>(25, -1)), 0.0);
    // One or two pairs: the largest distance present stands in for the third.
    std::vector<std::int32_t> one(25, -1), two(25, -1);
    one[4] = 4;
    two[4] = 4;
    two[9] = 9;
    // Each exact pair adds term(0) = 1.
    EXPECT_NEAR(score(one), 1.0, 1e-12);
    EXPECT_NEAR(score(two), 2.0, 1e-12);

    // Four pairs moved 8 away pull the first fit off the other 21; the
    // refit on the pairs within 4.5 puts those back on their partners.
    std::vector<Coord> y_bad = y;
    // The 21 untouched pairs each give 1, and the four moved 8 along x give term(8, 3) = 9/73
    // each.
    for (int j : {3, 10, 17, 22}) y_bad[j][0] += 8.0;
    EXPECT_NEAR(quick_alignment_score(x, y_bad, identity, 3.0, 4.5, work, motion), 21.0 + 4.0 * term(8.0, 3.0), 1e-9);
}

TEST(QuickAlignmentScore, NonFiniteCoordinatesEnd) {
    std::mt19937_64 rng(23);
    std::vector<Coord> x = random_chain(rng, 8);
    std::vector<Coord> y = x;
    // Pairs 0, 2, 4, 6 and 7 get NaN and pair 1 gets infinity, leaving only pairs 3 and 5 finite.
    for (int k : {0, 2, 4, 6, 7}) y[k][0] = kNaN;
    y[1][2] = kInf;
    TmWorkspace work(8);
    Superposition motion;
    std::vector<std::int32_t> map = {0, 1, 2, 3, 4, 5, 6, 7};
    const double score = quick_alignment_score(x, y, map, 3.0, 4.5, work, motion);
    // Only NaN or a non-negative score is required; what is checked is that the call returns.
    EXPECT_TRUE(std::isnan(score) || score >= 0.0);
}

}  // namespace
}  // namespace kovra::structure
