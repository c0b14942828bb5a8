/*
 * Tests the overlap complexity of pairs of SW patterns. The fast overlap_complexity and its mask
 * path must reproduce overlap_complexity_reference bit for bit, must be symmetric in their
 * arguments, and must equal a plain shift-by-shift sum wherever that sum is exact. OverlapScores
 * holds the pairwise values of a pattern list. The tests check its total and entries, and check
 * that an incremental row update, or a restore from a saved column, gives the same values as
 * building the table afresh or recomputing.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sw_pattern_fixtures.h"
#include "utils/overlap_complexity.h"
#include "utils/sw_pattern_set.h"

namespace kovra {
namespace {

// Compares doubles by representation, so +0.0 and -0.0 differ and any rounding difference fails.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// A plain count over every shift, exact while it stays small.
double shift_by_shift(const SWPattern& p, const SWPattern& q) {
    double sum = 0;
    const auto lp = static_cast<std::int64_t>(p.length);
    const auto lq = static_cast<std::int64_t>(q.length);
    // Shifts run from -(lq-1) to lp-1, every offset at which the two spans overlap. Each shift
    // adds 2^c, where c counts the position pairs with a - b equal to the shift.
    for (std::int64_t s = -(lq - 1); s <= lp - 1; ++s) {
        int c = 0;
        for (std::uint64_t a : p.positions)
            for (std::uint64_t b : q.positions) c += static_cast<std::int64_t>(a) - static_cast<std::int64_t>(b) == s;
        // ldexp gives 2^c exactly, so the sum stays exact until it passes 2^53.
        sum += std::ldexp(1.0, c);
    }
    return sum;
}

TEST(OverlapComplexity, WorkedValues) {
    struct Case {
        const char* p;
        const char* q;
        double oc;
    };
    const Case cases[] = {
        {"11", "11", 8}, {"101", "101", 10}, {"11", "101", 8}, {"1101", "1101", 20}, {"1", "1", 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(overlap_complexity_reference(parsed(c.p), parsed(c.q)), c.oc) << c.p << " " << c.q;
        EXPECT_EQ(overlap_complexity(parsed(c.p), parsed(c.q)), c.oc) << c.p << " " << c.q;
    }
}

// Random patterns of every shape the mask path takes, from the small ones up
// to weights whose powers sum past 2^53 and round.
std::vector<SWPattern> mixed_patterns(ThreadRng& rng) {
    std::vector<SWPattern> patterns;
    // Nine shapes with six random patterns each, plus the one-position pattern "1", give 55
    // patterns.
    const std::uint64_t shapes[][2] = {{2, 0}, {3, 5}, {6, 20}, {6, 58}, {12, 40}, {30, 34}, {55, 9}, {64, 0}, {60, 4}};
    for (const auto& shape : shapes)
        for (int i = 0; i < 6; ++i) patterns.push_back(SWPattern::random(shape[0], shape[1], rng));
    patterns.push_back(parsed("1"));
    return patterns;
}

TEST(OverlapComplexity, MaskPathGivesTheReferenceBits) {
    ThreadRng rng(5);
    const std::vector<SWPattern> patterns = mixed_patterns(rng);
    int rounded = 0;
    for (const SWPattern& p : patterns) {
        for (const SWPattern& q : patterns) {
            const double reference = overlap_complexity_reference(p, q);
            EXPECT_EQ(bits(overlap_complexity_masks(match_mask(p), p.length, match_mask(q), q.length)),
                      bits(reference))
                << p.to_string() << " " << q.to_string();
            EXPECT_EQ(bits(overlap_complexity(p, q)), bits(overlap_complexity(q, p)));
            // At or above 2^53 the sum may round, so the exact shift-by-shift count is compared
            // only below that; rounded counts the pairs that went past it.
            if (reference >= 0x1p53) ++rounded;
            else EXPECT_EQ(reference, shift_by_shift(p, q));
        }
    }
    EXPECT_GT(rounded, 0);  // the rounding branch was exercised
}

// Near-full patterns of 63 and 64 positions: the powers of the shifts next
// to zero alone pass 2^64, which no integer sum of them can hold.
TEST(OverlapComplexity, MaskPathPastSixtyFourBits) {
    std::vector<SWPattern> patterns = {parsed(std::string(64, '1')), parsed(std::string(63, '1'))};
    // For each hole from 1 to 61, one ones-pattern with a single zero: odd holes give length 64,
    // even holes length 63.
    for (std::size_t hole = 1; hole < 62; ++hole) {
        std::string text(63 + hole % 2, '1');
        text[hole] = '0';
        patterns.push_back(parsed(text));
    }
    for (const SWPattern& p : patterns)
        for (const SWPattern& q : patterns)
            EXPECT_EQ(bits(overlap_complexity(p, q)), bits(overlap_complexity_reference(p, q)))
                << p.to_string() << " " << q.to_string();
}

TEST(OverlapComplexity, LongPatternsAndOverflow) {
    ThreadRng rng(6);
    const SWPattern a = SWPattern::random(6, 200, rng);
    const SWPattern b = SWPattern::random(9, 100, rng);
    EXPECT_EQ(overlap_complexity(a, b), shift_by_shift(a, b));
    EXPECT_EQ(bits(overlap_complexity(a, b)), bits(overlap_complexity(b, a)));
    // A self-overlap of 1024 or more matches overflows to infinity.
    SWPattern heavy;
    // Every position matches itself at shift 0, so that term alone is 2^1024, past the largest
    // double.
    heavy.length = 1024;
    for (std::uint64_t i = 0; i < 1024; ++i) heavy.positions.push_back(i);
    EXPECT_EQ(overlap_complexity(heavy, heavy), std::numeric_limits<double>::infinity());
}

TEST(OverlapScores, TableAndScore) {
    const std::vector<SWPattern> patterns = {parsed("11"), parsed("101")};
    Result<OverlapScores> scores = OverlapScores::build(patterns);
    ASSERT_TRUE(scores);
    // 26 equals 8 + 8 + 10: each unordered pair is counted once, the diagonal included.
    EXPECT_EQ(scores->total(), 26.0);
    EXPECT_EQ(scores->entry(0, 1), 8.0);
    EXPECT_EQ(scores->entry(1, 0), 8.0);
    EXPECT_EQ(scores->entry(1, 1), 10.0);

    Result<OverlapScores> empty = OverlapScores::build({});
    ASSERT_TRUE(empty);
    // With no patterns the total is negative zero, which bits() tells apart from +0.0.
    EXPECT_EQ(bits(empty->total()), bits(-0.0));
}

TEST(OverlapScores, RowUpdatesFollowTheTable) {
    ThreadRng rng(7);
    std::vector<SWPattern> patterns = SWPatternSet::random(6, 7, 30, rng)->patterns;
    Result<OverlapScores> scores = OverlapScores::build(patterns);
    ASSERT_TRUE(scores);
    std::vector<double> previous;
    for (int round = 0; round < 50; ++round) {
        const std::size_t r = static_cast<std::size_t>(round) % patterns.size();
        const SWPattern before = patterns[r];
        // Saves column r before the pattern changes; restore_row uses it later to undo the change.
        scores->copy_column(r, previous);
        patterns[r].swap_random_match(rng);
        scores->update_row(patterns, r);
        // Every value is an exact integer here, so the running score is the
        // score of the table built afresh.
        EXPECT_EQ(scores->total(), OverlapScores::build(patterns)->total());
        for (std::size_t i = 0; i < patterns.size(); ++i)
            EXPECT_EQ(scores->entry(i, r), overlap_complexity(patterns[i], patterns[r]));
        if (round % 2 == 1) {
            // Restoring from the copied column matches recomputing.
            patterns[r] = before;
            // A copy updated by recomputation is the yardstick: restoring from the saved column
            // must match it bit for bit, in both the total and row r.
            OverlapScores recomputed = *scores;
            recomputed.update_row(patterns, r);
            scores->restore_row(patterns, r, previous);
            EXPECT_EQ(bits(scores->total()), bits(recomputed.total()));
            for (std::size_t i = 0; i < patterns.size(); ++i)
                EXPECT_EQ(bits(scores->entry(i, r)), bits(recomputed.entry(i, r)));
        }
    }
}

}  // namespace
}  // namespace kovra
