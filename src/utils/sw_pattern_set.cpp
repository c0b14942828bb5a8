/*
 * Draws sets of distinct random patterns and improves them by hill climbing on overlap scores.
 * random first uses distinct_pattern_count to confirm that enough distinct patterns exist. It
 * keeps every accepted pattern in a vector reserved up front and detects duplicates through a hash
 * set of pointers into that vector. optimize cycles through the patterns, mutating one at a time
 * with mutate_pattern_unique. It keeps a mutation only when the OverlapScores total falls, and
 * otherwise puts back both the pattern and its saved score entries.
 */
#include "utils/sw_pattern_set.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <unordered_set>

#include "utils/internal_failure.h"
#include "utils/overlap_complexity.h"

namespace kovra {
namespace {

// Hashing and comparing go through the pointer to the pattern's value, so two equal patterns at
// different addresses count as duplicates.
struct PatternHash {
    std::size_t operator()(const SWPattern* pattern) const noexcept {
        std::uint64_t h = pattern->length * 0x9E3779B97F4A7C15ull;
        for (std::uint64_t p : pattern->positions) h = (h ^ p) * 0xBF58476D1CE4E5B9ull;
        return static_cast<std::size_t>(h ^ (h >> 31));
    }
};
struct PatternEqual {
    bool operator()(const SWPattern* a, const SWPattern* b) const noexcept { return *a == *b; }
};

}  // namespace

std::uint64_t distinct_pattern_count(std::uint64_t weight, std::uint64_t length, std::uint64_t cap) {
    // C(m, k) with k the smaller side, built as C(m - k + i, i) for i = 1 .. k,
    // which never decreases; it stops as soon as it passes the cap.
    const std::uint64_t m = length - 2;
    std::uint64_t k = weight - 2;
    k = std::min(k, m - k);
    unsigned __int128 count = 1;
    for (std::uint64_t i = 1; i <= k; ++i) {
        // Each step turns C(m - k + i - 1, i - 1) into C(m - k + i, i), an exact integer. For
        // weight 4 and length 7, m = 5 and k = 2, giving 4 and then 10 = C(5, 2). The 128-bit
        // count can hold the product because the count never exceeds the 64-bit cap before it.
        count = count * (m - k + i) / i;
        // Returning the cap itself means the caller's available < n test fails exactly when at
        // least n patterns exist.
        if (count > cap) return cap;
    }
    return static_cast<std::uint64_t>(count);
}

Result<SWPatternSet> SWPatternSet::random(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care,
                                          ThreadRng& rng) {
    SWPatternSet set;
    if (n == 0) return set;
    if (weight < 2) internal_failure(weight_too_small_message(weight));
    Result<std::uint64_t> length = pattern_length(weight, dont_care);
    if (!length) return Unexpected{std::move(length).error()};
    const std::uint64_t available = distinct_pattern_count(weight, *length, n);
    if (available < n)
        return value_error("cannot draw " + std::to_string(n) + " distinct patterns of weight " +
                           std::to_string(weight) + " and length " + std::to_string(*length) + ": only " +
                           std::to_string(available) + " exist");
    std::unordered_set<const SWPattern*, PatternHash, PatternEqual> seen;
    try {
        set.patterns.reserve(n);
        seen.reserve(n);
    } catch (const std::bad_alloc&) {
        return memory_error("cannot reserve room for " + std::to_string(n) + " patterns");
    } catch (const std::length_error&) {
        return memory_error("cannot reserve room for " + std::to_string(n) + " patterns");
    }
    // The reservation keeps the patterns in place, so the set may point at them.
    while (set.patterns.size() < n) {
        set.patterns.push_back(SWPattern::random(weight, dont_care, rng));
        // A duplicate is dropped from the vector. Its address was never stored in seen, and the
        // next push_back reuses that slot.
        if (!seen.insert(&set.patterns.back()).second) set.patterns.pop_back();
    }
    return set;
}

Result<SWPatternSet> SWPatternSet::with_limit(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care,
                                              std::uint64_t limit) {
    Result<SWPatternSet> set = random(n, weight, dont_care);
    if (!set) return set;
    if (Result<double> score = set->optimize(limit); !score) return Unexpected{std::move(score).error()};
    return set;
}

Result<SWPatternSet> SWPatternSet::optimized(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care) {
    return with_limit(n, weight, dont_care, DEFAULT_OPTIMIZE_STEPS);
}

bool mutate_pattern_unique(std::vector<SWPattern>& patterns, std::size_t r, ThreadRng& rng, SWPattern& candidate) {
    const std::uint64_t n = patterns.size();
    const std::uint64_t side = n + 10;
    std::uint64_t attempts = 0;
    if (__builtin_mul_overflow(side, side, &attempts)) attempts = UINT64_MAX;
    const SWPattern& original = patterns[r];
    for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
        // The candidate restarts from the unchanged pattern on every attempt, so the attempts are
        // independent single moves rather than a chain.
        candidate = original;
        candidate.swap_random_match(rng);
        bool collides = false;
        for (std::size_t i = 0; i < n && !collides; ++i)
            collides = i != r && patterns[i].length == candidate.length && patterns[i] == candidate;
        if (!collides) {
            std::swap(patterns[r], candidate);
            return true;
        }
    }
    return false;
}

Result<double> SWPatternSet::optimize(std::uint64_t limit, ThreadRng& rng) {
    Result<OverlapScores> scores = OverlapScores::build(patterns);
    if (!scores) return Unexpected{std::move(scores).error()};
    const std::uint64_t n = patterns.size();
    if (n < 2) return scores->total();
    // After a successful mutation the scratch holds the pattern it replaced.
    SWPattern candidate;
    std::vector<double> previous;
    std::uint64_t c = 0;
    for (std::uint64_t step = 0; step < limit; ++step) {
        // c counts the steps since the last improvement. The pattern tried therefore moves on
        // after each failure and goes back to pattern 0 after each success.
        const std::size_t r = static_cast<std::size_t>(c % n);
        if (!mutate_pattern_unique(patterns, r, rng, candidate)) {
            // A step in which no unique mutation is found still counts towards limit.
            ++c;
            continue;
        }
        const double old = scores->total();
        // The entries of pattern r that update_row overwrites are saved first, so restore_row can
        // put them back if the step is undone.
        scores->copy_column(r, previous);
        scores->update_row(patterns, r);
        // Only a strict drop is kept; an equal score is undone just like a worse one.
        if (old > scores->total()) {
            c = 0;
        } else {
            // Undone: the old pattern's entries are the ones just replaced.
            std::swap(patterns[r], candidate);
            scores->restore_row(patterns, r, previous);
            ++c;
        }
    }
    return scores->total();
}

}  // namespace kovra
