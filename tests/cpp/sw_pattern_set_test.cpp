/*
 * Tests sets of spaced-word patterns: drawing distinct random patterns, refusing draws that cannot
 * be met, counting distinct patterns under a cap, and optimizing a set's overlap score. A pattern
 * of a given weight has length weight plus dont_care, and both ends are always matches, so
 * C(length-2, weight-2) distinct patterns exist. Each test seeds its own ThreadRng, which makes
 * the draws, and the fixed texts checked after them, repeatable. optimize mutates the set in place
 * and returns the score of the set it leaves behind.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>
#include <string>
#include <vector>

#include "sw_pattern_fixtures.h"
#include "utils/internal_failure.h"
#include "utils/overlap_complexity.h"
#include "utils/sw_pattern_set.h"

namespace kovra {
namespace {

// The size of the result counts the distinct patterns in the set.
std::set<std::string> distinct_texts(const SWPatternSet& set) {
    const std::vector<std::string> texts = texts_of(set);
    return {texts.begin(), texts.end()};
}

TEST(SWPatternSet, RandomDrawsDistinctPatterns) {
    ThreadRng rng(8);
    Result<SWPatternSet> set = SWPatternSet::random(5, 6, 20, rng);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->patterns.size(), 5u);
    EXPECT_EQ(distinct_texts(*set).size(), 5u);
    for (const SWPattern& p : set->patterns) {
        EXPECT_EQ(p.length, 26u);
        EXPECT_EQ(p.weight(), 6u);
        EXPECT_TRUE(check_pattern_invariants(p));
    }
    // Weight 2 leaves no interior match, so the one pattern of length 7 comes out whatever the rng
    // gives.
    EXPECT_EQ(SWPatternSet::random(1, 2, 5, rng)->patterns.at(0).to_string(), "1000001");
    // Every distinct pattern there is: C(5, 2) = 10 of weight 4 and length 7.
    Result<SWPatternSet> all = SWPatternSet::random(10, 4, 3, rng);
    ASSERT_TRUE(all);
    EXPECT_EQ(distinct_texts(*all).size(), 10u);
}

// With zero patterns requested, the call succeeds even for weights below 2 and for a dont_care of
// ~0 whose length overflows.
TEST(SWPatternSet, RandomOfNothingChecksNothing) {
    ThreadRng rng(9);
    for (std::uint64_t weight : {0, 1, 2, 6})
        for (std::uint64_t dont_care : {0ull, 5ull, ~0ull}) {
            Result<SWPatternSet> set = SWPatternSet::random(0, weight, dont_care, rng);
            ASSERT_TRUE(set);
            EXPECT_TRUE(set->patterns.empty());
        }
    // A weight below 2 with a nonzero count throws InternalFailureError instead of returning an
    // error Result.
    try {
        (void)SWPatternSet::random(1, 1, 5, rng);
        ADD_FAILURE();
    } catch (const InternalFailureError& failure) {
        EXPECT_EQ(failure.message(), "pattern weight must be >= 2, got 1");
    }
}

TEST(SWPatternSet, RefusedRequests) {
    struct Case {
        std::uint64_t n, weight, dont_care;
        ErrorKind kind;
        const char* message;
    };
    // Counts follow C(length-2, weight-2): weight 3 with no don't-care gives C(1,1) = 1. Lengths
    // past 64 bits are Value errors, and counts too large to reserve for are Memory errors.
    const Case cases[] = {
        {2, 2, 5, ErrorKind::Value, "cannot draw 2 distinct patterns of weight 2 and length 7: only 1 exist"},
        {11, 4, 3, ErrorKind::Value, "cannot draw 11 distinct patterns of weight 4 and length 7: only 10 exist"},
        {2, 3, 0, ErrorKind::Value, "cannot draw 2 distinct patterns of weight 3 and length 3: only 1 exist"},
        {1, 2, ~0ull, ErrorKind::Value, "pattern length 2 + 18446744073709551615 does not fit in 64 bits"},
        {std::uint64_t{1} << 50, 40, 60, ErrorKind::Memory, "cannot reserve room for 1125899906842624 patterns"},
        {~0ull, 40, 60, ErrorKind::Memory, "cannot reserve room for 18446744073709551615 patterns"},
    };
    ThreadRng rng(10);
    for (const Case& c : cases) {
        Result<SWPatternSet> set = SWPatternSet::random(c.n, c.weight, c.dont_care, rng);
        ASSERT_FALSE(set) << c.message;
        EXPECT_EQ(set.error().kind, c.kind);
        EXPECT_EQ(set.error().message, c.message);
    }
}

TEST(SWPatternSet, DistinctPatternCount) {
    struct Case {
        std::uint64_t weight, length, cap, count;
    };
    // The count is the smaller of C(length-2, weight-2) and cap: weight 6 with length 26 gives
    // C(24,4) = 10626, or 1000 under a cap of 1000.
    const Case cases[] = {
        {2, 7, 100, 1}, {4, 7, 100, 10}, {6, 26, ~0ull, 10626}, {3, 3, 5, 1},
        {6, 26, 1000, 1000}, {40, 100, ~0ull, ~0ull},  // C(98, 38) is far beyond 64 bits
    };
    for (const Case& c : cases) EXPECT_EQ(distinct_pattern_count(c.weight, c.length, c.cap), c.count) << c.length;
}

TEST(SWPatternSet, OptimizeWorkedScores) {
    struct Case {
        SWPatternSet set;
        double score;
    };
    Case cases[] = {
        {set_of({"11"}), 8}, {set_of({"101"}), 10}, {set_of({"1101"}), 20}, {set_of({"11", "101"}), 26},
    };
    ThreadRng rng(11);
    // The same score for limits 0, 1 and 50 shows that these sets end at the score they start
    // with.
    for (Case& c : cases)
        for (std::uint64_t limit : {0, 1, 50}) EXPECT_EQ(*c.set.optimize(limit, rng), c.score);
    SWPatternSet empty;
    // An empty set scores -0.0, checked by bits since -0.0 == 0.0 would also pass for +0.0.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(*empty.optimize(100, rng)), std::bit_cast<std::uint64_t>(-0.0));
}

TEST(SWPatternSet, SetsThatCannotChangeKeepTheirScore) {
    ThreadRng rng(12);
    // Every pattern here has weight 2 or no don't-care position, so none has an interior match
    // that can move.
    for (SWPatternSet set : {set_of({"11", "101", "1001"}), set_of({"111", "1111", "101"})}) {
        const std::vector<std::string> before = texts_of(set);
        const double score = *set.optimize(0, rng);
        EXPECT_EQ(*set.optimize(500, rng), score);
        EXPECT_EQ(texts_of(set), before);
    }
}

TEST(SWPatternSet, OptimizeNeverRaisesTheScore) {
    ThreadRng rng(13);
    for (int round = 0; round < 5; ++round) {
        SWPatternSet set = *SWPatternSet::random(5, 6, 20, rng);
        const double start = *set.optimize(0, rng);
        const double end = *set.optimize(2000, rng);
        EXPECT_LE(end, start);
        // The running score is that of the final set, built afresh.
        EXPECT_EQ(end, OverlapScores::build(set.patterns)->total());
        EXPECT_EQ(distinct_texts(set).size(), 5u);
        for (const SWPattern& p : set.patterns) {
            EXPECT_TRUE(check_pattern_invariants(p));
            EXPECT_EQ(p.weight(), 6u);
            EXPECT_EQ(p.length, 26u);
        }
    }
}

TEST(SWPatternSet, UniqueMutationGivesUpWhenEveryResultCollides) {
    // All three patterns of weight 3 and length 5: any move of pattern 0's
    // interior match lands on one of the others.
    SWPatternSet set = set_of({"11001", "10101", "10011"});
    ThreadRng rng(14);
    SWPattern scratch;
    EXPECT_FALSE(mutate_pattern_unique(set.patterns, 0, rng, scratch));
    EXPECT_EQ(set.patterns[0].to_string(), "11001");
    // With one of them gone, the move has somewhere to go.
    set.patterns.pop_back();
    // Pattern 0's interior match at 1 can go to 2, which gives "10101" and still collides, or to
    // 3, which gives "10011", so only one result is possible.
    EXPECT_TRUE(mutate_pattern_unique(set.patterns, 0, rng, scratch));
    EXPECT_EQ(set.patterns[0].to_string(), "10011");
    // scratch is left holding the pattern as it was before the move.
    EXPECT_EQ(scratch.to_string(), "11001");
}

}  // namespace
}  // namespace kovra
