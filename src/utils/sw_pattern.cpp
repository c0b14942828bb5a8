/*
 * Makes, parses, prints and mutates spaced-word patterns, each held as an ascending list of match
 * positions plus a length. Both random and parse produce patterns whose first and last positions
 * are matches. swap_random_match moves one interior match and keeps that shape. is_match and
 * dont_care_positions rely on the list staying sorted, and check_pattern_invariants tests the same
 * shape on patterns that come from elsewhere.
 */
#include "utils/sw_pattern.h"

#include <algorithm>
#include <new>

#include "utils/internal_failure.h"

namespace kovra {

std::string weight_too_small_message(std::uint64_t weight) {
    return "pattern weight must be >= 2, got " + std::to_string(weight);
}

Result<std::uint64_t> pattern_length(std::uint64_t weight, std::uint64_t dont_care) {
    std::uint64_t length = 0;
    if (__builtin_add_overflow(weight, dont_care, &length))
        return value_error("pattern length " + std::to_string(weight) + " + " + std::to_string(dont_care) +
                           " does not fit in 64 bits");
    return length;
}

SWPattern SWPattern::random(std::uint64_t weight, std::uint64_t dont_care, ThreadRng& rng) {
    if (weight < 2) internal_failure(weight_too_small_message(weight));
    Result<std::uint64_t> length = pattern_length(weight, dont_care);
    if (!length) internal_failure(length.error().message);
    SWPattern pattern;
    pattern.length = *length;
    // The drawn values are shifted up by one so they fall on interior positions 1 .. length - 2.
    // With weight 4 and dont_care 3 (length 7), draws 0 and 3 become 1 and 4, and adding the ends
    // gives {0, 1, 4, 6}.
    pattern.positions = distinct_below(rng, weight - 2, *length - 2);
    for (std::uint64_t& p : pattern.positions) ++p;
    pattern.positions.push_back(0);
    pattern.positions.push_back(*length - 1);
    // The ends are appended after the interior positions, so the list is sorted to put them back
    // in ascending order.
    std::sort(pattern.positions.begin(), pattern.positions.end());
    return pattern;
}

namespace {

// The UTF-8 sequence starting at text[i], for the invalid-character message.
std::string_view character_at(std::string_view text, std::size_t i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t size = 1;
    if (lead >= 0xF0)
        size = 4;
    else if (lead >= 0xE0)
        size = 3;
    else if (lead >= 0xC0)
        size = 2;
    return text.substr(i, size);
}

}  // namespace

Result<SWPattern> SWPattern::parse(std::string_view text) {
    SWPattern pattern;
    // Only '0' and '1' get past the check, so byte and character indices agree.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '1') {
            pattern.positions.push_back(i);
        } else if (text[i] != '0') {
            return value_error("invalid pattern character '" + std::string(character_at(text, i)) +
                               "', expected '0' or '1'");
        }
    }
    // An empty text, or one with no '1', leaves positions empty. "0110" fails on its first entry
    // and "1100" on its last, while "1001" gives positions {0, 3} and length 4.
    if (pattern.positions.empty() || pattern.positions.front() != 0 || pattern.positions.back() != text.size() - 1)
        return value_error("pattern must start and end with a match position ('1')");
    pattern.length = text.size();
    return pattern;
}

bool SWPattern::is_match(std::uint64_t position) const noexcept {
    return std::binary_search(positions.begin(), positions.end(), position);
}

std::string SWPattern::to_string() const {
    std::string text;
    if (length > text.max_size()) throw std::bad_alloc();
    text.assign(length, '0');
    for (std::uint64_t p : positions)
        if (p < length) text[p] = '1';
    return text;
}

void SWPattern::swap_random_match(ThreadRng& rng) {
    const std::uint64_t w = weight();
    // Below weight 3 there is no interior match to move, and when weight == length there is no
    // don't-care to move it to.
    if (w < 3 || w == length) return;
    const std::uint64_t i = 1 + uniform_below(rng, w - 2);
    // The j-th don't-care position, found by walking past the matches below it.
    std::uint64_t j = uniform_below(rng, length - w);
    std::uint64_t target = j;
    for (std::uint64_t p : positions) {
        // Each match at or below the running target pushes the target one place on. With positions
        // {0, 2, 5} and length 6 the don't-cares are 1, 3 and 4; for j = 1 the target goes 1 → 2 →
        // 3 and the walk stops at 5.
        if (p > target) break;
        ++target;
    }
    positions[i] = target;
    std::sort(positions.begin(), positions.end());
}

std::vector<std::uint64_t> dont_care_positions(const SWPattern& pattern) {
    std::vector<std::uint64_t> free;
    free.reserve(pattern.dont_care());
    std::size_t next = 0;
    for (std::uint64_t p = 0; p < pattern.length; ++p) {
        if (next < pattern.positions.size() && pattern.positions[next] == p)
            ++next;
        else
            free.push_back(p);
    }
    return free;
}

Result<void> check_pattern_invariants(const SWPattern& pattern) {
    const std::vector<std::uint64_t>& p = pattern.positions;
    if (p.empty()) return value_error("pattern has no match position");
    for (std::size_t i = 1; i < p.size(); ++i)
        if (p[i] <= p[i - 1]) return value_error("pattern match positions are not strictly ascending");
    // Checked before the ends so that length - 1 below cannot wrap: a last entry below the length
    // means the length is at least 1.
    if (p.back() >= pattern.length)
        return value_error("pattern match position " + std::to_string(p.back()) + " is not below its length " +
                           std::to_string(pattern.length));
    if (p.front() != 0 || p.back() != pattern.length - 1)
        return value_error("pattern must start and end with a match position ('1')");
    return {};
}

}  // namespace kovra
