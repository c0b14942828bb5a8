/*
 * Tests single spaced-word patterns: random drawing and how evenly it spreads, parsing to and from
 * text, match membership, don't-care positions, moving one interior match, the invariant check,
 * and the length overflow guard. A pattern is a list of match positions plus a length. A valid
 * pattern has at least one match, strictly ascending positions all below its length, and matches
 * at both ends. Random draws need weight of at least 2, while parse accepts the single-match
 * pattern "1". Each test seeds its own ThreadRng, which makes the draws and the texts checked
 * after them repeatable.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "utils/internal_failure.h"
#include "sw_pattern_fixtures.h"
#include "utils/sw_pattern.h"

namespace kovra {
namespace {

TEST(SWPattern, RandomPatternsHoldTheInvariants) {
    struct Case {
        std::uint64_t weight;
        std::uint64_t dont_care;
    };
    ThreadRng rng(1);
    // Case{3, 1} has one interior match and one don't-care, and Case{40, 500} exercises long
    // patterns.
    for (const Case c : {Case{2, 0}, Case{2, 3}, Case{3, 0}, Case{4, 0}, Case{6, 20}, Case{3, 1}, Case{40, 500}}) {
        for (int draw = 0; draw < 50; ++draw) {
            const SWPattern p = SWPattern::random(c.weight, c.dont_care, rng);
            EXPECT_EQ(p.length, c.weight + c.dont_care);
            EXPECT_EQ(p.weight(), c.weight);
            EXPECT_EQ(p.dont_care(), c.dont_care);
            EXPECT_TRUE(check_pattern_invariants(p));
        }
    }
    // Each of these requests admits only one pattern, so its text is fixed whatever the rng gives.
    EXPECT_EQ(SWPattern::random(2, 0, rng).to_string(), "11");
    EXPECT_EQ(SWPattern::random(2, 3, rng).to_string(), "10001");
    EXPECT_EQ(SWPattern::random(4, 0, rng).to_string(), "1111");
}

TEST(SWPattern, RandomPatternsAreUniform) {
    // Weight 4, length 6: the two interior matches among four places, six
    // patterns, each drawn about a sixth of the time.
    ThreadRng rng(2);
    std::map<std::string, int> seen;
    const int draws = 6000;
    // Each of the six patterns is expected about 1000 times; the bounds 850 and 1150 lie about
    // five standard deviations (sqrt(6000*1/6*5/6) ≈ 29) from that.
    for (int i = 0; i < draws; ++i) ++seen[SWPattern::random(4, 2, rng).to_string()];
    ASSERT_EQ(seen.size(), 6u);
    for (const auto& [text, count] : seen) {
        EXPECT_GT(count, 850) << text;
        EXPECT_LT(count, 1150) << text;
    }
}

// Weights 0 and 1 throw InternalFailureError, and the message carries the weight asked for.
TEST(SWPattern, RandomBelowWeightTwoIsAnInternalFailure) {
    ThreadRng rng(3);
    for (std::uint64_t weight : {0, 1}) {
        try {
            (void)SWPattern::random(weight, 5, rng);
            ADD_FAILURE() << weight;
        } catch (const InternalFailureError& failure) {
            EXPECT_EQ(failure.message(), "pattern weight must be >= 2, got " + std::to_string(weight));
        }
    }
}

TEST(SWPattern, ParseAndTextForm) {
    struct Case {
        const char* text;
        std::vector<std::uint64_t> positions;
    };
    const Case cases[] = {
        {"1", {0}},
        {"11", {0, 1}},
        {"101", {0, 2}},
        {"10100101", {0, 2, 5, 7}},
        {"1111", {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        const SWPattern p = parsed(c.text);
        EXPECT_EQ(p.positions, c.positions) << c.text;
        EXPECT_EQ(p.length, std::string(c.text).size()) << c.text;
        EXPECT_EQ(p.to_string(), c.text);
    }
}

// "0x" reports 'x', not the end rule, so the characters are scanned before the ends are checked.
TEST(SWPattern, ParseFailures) {
    const std::string ends = "pattern must start and end with a match position ('1')";
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"", ends},
        {"0", ends},
        {"10", ends},
        {"01", ends},
        {"0110", ends},
        {"1 1", "invalid pattern character ' ', expected '0' or '1'"},
        {"1\xC3\xA9" "1", "invalid pattern character '\xC3\xA9', expected '0' or '1'"},
        {"0x", "invalid pattern character 'x', expected '0' or '1'"},
        {"12", "invalid pattern character '2', expected '0' or '1'"},
    };
    for (const Case& c : cases) {
        Result<SWPattern> p = SWPattern::parse(c.text);
        ASSERT_FALSE(p) << c.text;
        EXPECT_EQ(p.error().kind, ErrorKind::Value);
        EXPECT_EQ(p.error().message, c.message);
    }
}

TEST(SWPattern, MembershipAndDontCares) {
    const SWPattern p = parsed("10100101");
    const std::vector<bool> expected = {true, false, true, false, false, true, false, true};
    for (std::uint64_t i = 0; i < expected.size(); ++i) EXPECT_EQ(p.is_match(i), expected[i]) << i;
    // Positions at or past the length, up to ~0, are never matches.
    for (std::uint64_t i : {8ull, 9ull, ~0ull}) EXPECT_FALSE(p.is_match(i));
    EXPECT_EQ(dont_care_positions(p), (std::vector<std::uint64_t>{1, 3, 4, 6}));
    EXPECT_TRUE(dont_care_positions(parsed("111")).empty());
}

TEST(SWPattern, SwapRandomMatchMovesOneInteriorMatch) {
    ThreadRng rng(4);
    for (int draw = 0; draw < 200; ++draw) {
        const SWPattern before = SWPattern::random(5, 7, rng);
        SWPattern after = before;
        after.swap_random_match(rng);
        EXPECT_TRUE(check_pattern_invariants(after));
        EXPECT_EQ(after.weight(), before.weight());
        EXPECT_EQ(after.length, before.length);
        std::vector<std::uint64_t> lost;
        // Both lists are sorted, so set_difference gives the positions that moved away; since
        // weight and length stay the same, exactly one position also moved in.
        std::set_difference(before.positions.begin(), before.positions.end(), after.positions.begin(),
                            after.positions.end(), std::back_inserter(lost));
        ASSERT_EQ(lost.size(), 1u);
        // The lost position is never an end, because both ends must stay matches.
        EXPECT_NE(lost[0], 0u);
        EXPECT_NE(lost[0], before.length - 1);
    }
    // Nothing to move: weight below 3, or no don't-care position.
    for (const char* text : {"1", "11", "1001", "111", "11111"}) {
        SWPattern p = parsed(text);
        p.swap_random_match(rng);
        EXPECT_EQ(p.to_string(), text);
    }
}

TEST(SWPattern, InvariantCheckNamesTheBreak) {
    struct Case {
        std::vector<std::uint64_t> positions;
        std::uint64_t length;
        const char* message;  // null: valid
    };
    // The cases show the order of the checks: emptiness first, then ascending order, then bounds,
    // then the two ends; {0, 1, 5} with length 2 fails on bounds although its last match is not at
    // length - 1.
    const Case cases[] = {
        {{0}, 1, nullptr},
        {{0, 2}, 3, nullptr},
        {{}, 0, "pattern has no match position"},
        {{}, 4, "pattern has no match position"},
        {{0, 2, 1}, 3, "pattern match positions are not strictly ascending"},
        {{0, 0, 2}, 3, "pattern match positions are not strictly ascending"},
        {{0, 5}, 3, "pattern match position 5 is not below its length 3"},
        {{0, 1, 5}, 2, "pattern match position 5 is not below its length 2"},
        {{1, 2}, 3, "pattern must start and end with a match position ('1')"},
        {{0, 1}, 3, "pattern must start and end with a match position ('1')"},
    };
    for (const Case& c : cases) {
        // Builds the pattern directly from its fields, without parse, so broken invariants can
        // reach the check.
        Result<void> checked = check_pattern_invariants(SWPattern{c.positions, c.length});
        if (c.message == nullptr) {
            EXPECT_TRUE(checked) << c.length;
        } else {
            ASSERT_FALSE(checked) << c.message;
            EXPECT_EQ(checked.error().message, c.message);
        }
    }
}

TEST(SWPattern, LengthOverflowIsRefused) {
    EXPECT_EQ(*pattern_length(6, 20), 26u);
    // 2 + (2^64 - 1) wraps in 64 bits, so it is refused as a Value error instead of giving length
    // 1.
    Result<std::uint64_t> overflow = pattern_length(2, ~0ull);
    ASSERT_FALSE(overflow);
    EXPECT_EQ(overflow.error().kind, ErrorKind::Value);
    EXPECT_EQ(overflow.error().message, "pattern length 2 + 18446744073709551615 does not fit in 64 bits");
}

}  // namespace
}  // namespace kovra
