// The ProtSpam kernel: two spaced-word sequences are matched pattern by
// pattern on their word keys; in each group of equal keys the word pair
// scoring best under BLOSUM62 at the don't-care positions counts, and the
// mismatches at those positions are pooled into one mismatch rate, reported
// as it is or as an evolutionary distance.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "kernels/protspam_distance.h"
#include "kernels/spaced_word_merge.h"
#include "utils/sw_pattern.h"
#include "utils/sw_sequence.h"

namespace kovra {

// BLOSUM62 in the residue-code order (A R N D C Q E G H I L K M F P S T W Y V
// B Z X *); code 24 (J) and anything larger read as X.
inline constexpr std::size_t kBlosumSize = 24;
extern const std::array<std::array<std::int8_t, kBlosumSize>, kBlosumSize> kBlosum62;

inline std::int32_t blosum62(std::uint8_t a, std::uint8_t b) noexcept {
    constexpr std::uint8_t x = 22;
    return kBlosum62[a < kBlosumSize ? a : x][b < kBlosumSize ? b : x];
}

// The reported distance from the pooled counts: with no compared position,
// 1.0 (mismatch rate) or +inf (evolutionary); otherwise p = mismatches /
// positions and, for the evolutionary distance, -ln((1 - p) - 0.2 p^2), +inf
// once that argument is not positive.
float protspam_report(std::uint64_t mismatches, std::uint64_t positions, ProtSpamDistance mode) noexcept;

class ProtSpamKernel {
public:
    using item_type = SWSequence;

    explicit ProtSpamKernel(std::vector<SWPattern> patterns, std::int32_t significance_threshold = 0,
                            ProtSpamDistance distance = ProtSpamDistance::Evolutionary);

    const std::vector<SWPattern>& patterns() const noexcept { return patterns_; }
    std::int32_t significance_threshold() const noexcept { return significance_threshold_; }
    ProtSpamDistance distance() const noexcept { return distance_; }

    // The distance with `ref_sample` first: a function of the ordered pair,
    // since ties between word pairs go to the first met. Both sequences must
    // be built from this kernel's patterns: one holding fewer word lists, or
    // a compared word whose window runs past its residues, is an internal
    // failure, never read out of bounds. Allocates nothing. Sequences whose
    // lists are all ascending are matched by the fastest walk the machine
    // has, others by the plain one.
    float kernel_distance(const SWSequence& ref_sample, const SWSequence& query) const {
        const bool ascending = ref_sample.keys_ascending() && query.keys_ascending();
        return distance_with(ascending ? sorted_walk_ : &advance_to_common_key, ref_sample, query);
    }

    // The same with the plain walk always: the reference of the fast one.
    float kernel_distance_plain(const SWSequence& ref_sample, const SWSequence& query) const {
        return distance_with(&advance_to_common_key, ref_sample, query);
    }

private:
    float distance_with(AdvanceToCommonKey advance, const SWSequence& ref_sample, const SWSequence& query) const;

    struct Shape {
        std::uint64_t length;
        std::size_t dont_care_begin;  // the pattern's offsets in dont_care_
        std::size_t dont_care_end;
    };

    std::vector<SWPattern> patterns_;
    std::int32_t significance_threshold_;
    ProtSpamDistance distance_;
    // Derived from the patterns once: the don't-care offsets of every pattern
    // that can fit a sequence, back to back, so a word pair scores without
    // searching the match positions.
    std::vector<Shape> shapes_;
    std::vector<std::uint16_t> dont_care_;
    AdvanceToCommonKey sorted_walk_;
};

}  // namespace kovra
