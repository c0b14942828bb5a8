// An ordered set of spaced-word patterns used together, and the hill climber
// that lowers the set's overlap complexity one pattern mutation at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/error.h"
#include "utils/sw_pattern.h"
#include "utils/thread_rng.h"

namespace kovra {

// Hill-climbing steps of the default constructor.
inline constexpr std::uint64_t DEFAULT_OPTIMIZE_STEPS = 25000;

struct SWPatternSet {
    std::vector<SWPattern> patterns;  // in construction order

    // n distinct random patterns of one weight and length, in the order they
    // were accepted. n = 0 gives the empty set whatever the other arguments;
    // otherwise a weight below 2 is an internal failure, and a length that
    // overflows or an n above the number of distinct patterns
    // C(weight + dont_care - 2, weight - 2) a ValueError. A MemoryError when
    // room for n patterns cannot be had.
    static Result<SWPatternSet> random(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care,
                                       ThreadRng& rng);
    static Result<SWPatternSet> random(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care) {
        return random(n, weight, dont_care, thread_rng());
    }
    // random, then `limit` optimisation steps; the score is dropped.
    static Result<SWPatternSet> with_limit(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care,
                                           std::uint64_t limit);
    // with_limit at DEFAULT_OPTIMIZE_STEPS.
    static Result<SWPatternSet> optimized(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care);

    // Runs exactly `limit` hill-climbing steps in place and returns the final
    // score (lower is better). Step: r = c mod n; mutate pattern r into one
    // equal to no other pattern; keep it when the score strictly drops (and
    // go back to pattern 0), else restore it and move on to the next pattern.
    // Sets of fewer than two patterns return their score at once. A
    // MemoryError when the n x n table cannot be had.
    Result<double> optimize(std::uint64_t limit, ThreadRng& rng);
    Result<double> optimize(std::uint64_t limit) { return optimize(limit, thread_rng()); }
};

// C(weight + dont_care - 2, weight - 2) for weight >= 2, or `cap` when it is
// larger (the count itself can overflow any integer).
std::uint64_t distinct_pattern_count(std::uint64_t weight, std::uint64_t length, std::uint64_t cap);

// Up to (n + 10)^2 attempts, each one swap_random_match of the unchanged
// pattern r: the first result equal to no other pattern of the set replaces
// pattern r (true). All attempts colliding leave it as it was (false).
// `candidate` is scratch space, reused across calls; after a success it
// holds the pattern that was replaced.
bool mutate_pattern_unique(std::vector<SWPattern>& patterns, std::size_t r, ThreadRng& rng, SWPattern& candidate);

}  // namespace kovra
