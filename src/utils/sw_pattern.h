// A spaced-word pattern (spaced seed): a mask over `length` consecutive
// positions, each a match ('1') or a don't-care ('0'). The residues under the
// match positions form a spaced word's key; those under the don't-care
// positions are only compared for mismatches.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"
#include "utils/thread_rng.h"

namespace kovra {

// A spaced-word key packs 5-bit residues into 32 bits, so words are formed
// only over patterns of at most this many match positions. Patterns of any
// weight can be made, parsed, stored and optimised.
inline constexpr std::uint64_t MAX_WORD_WEIGHT = 6;

// Every pattern this module makes or accepts holds these invariants:
// `positions` strictly ascending, first entry 0, last entry length - 1, so
// 1 <= weight <= length. Only the optimiser changes a pattern after it is made.
struct SWPattern {
    std::vector<std::uint64_t> positions;  // the match positions
    std::uint64_t length = 0;

    // weight + dont_care positions: both ends and weight - 2 interior matches
    // drawn uniformly among the length - 2 interior positions. Requires
    // weight >= 2 (an internal failure otherwise; callers facing the user
    // check first) and a length that fits in 64 bits (see pattern_length).
    static SWPattern random(std::uint64_t weight, std::uint64_t dont_care, ThreadRng& rng);
    static SWPattern random(std::uint64_t weight, std::uint64_t dont_care) {
        return random(weight, dont_care, thread_rng());
    }

    // '1' is a match, '0' a don't-care; any other character fails first,
    // then wrong ends. Weight 1 (the text "1") is accepted.
    static Result<SWPattern> parse(std::string_view text);

    std::uint64_t weight() const noexcept { return positions.size(); }
    std::uint64_t dont_care() const noexcept { return length - weight(); }
    bool is_match(std::uint64_t position) const noexcept;

    // The text form: `length` characters '0' or '1'.
    std::string to_string() const;

    // Moves one interior match, chosen uniformly by its index 1 .. weight - 2,
    // to a don't-care position chosen uniformly; both ends stay. Nothing
    // happens below weight 3 or without a don't-care position.
    void swap_random_match(ThreadRng& rng);

    friend bool operator==(const SWPattern&, const SWPattern&) = default;
};

// The don't-care positions, ascending.
std::vector<std::uint64_t> dont_care_positions(const SWPattern& pattern);

// weight + dont_care, or a ValueError when it does not fit in 64 bits.
Result<std::uint64_t> pattern_length(std::uint64_t weight, std::uint64_t dont_care);

// The message of the weight check shared by the constructors.
std::string weight_too_small_message(std::uint64_t weight);

// Whether a pattern from outside (a file) holds the invariants; the error
// says which one it breaks.
Result<void> check_pattern_invariants(const SWPattern& pattern);

}  // namespace kovra
