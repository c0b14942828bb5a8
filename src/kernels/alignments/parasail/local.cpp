/*
 * Checks the minimum coverage, scores one local alignment as a distance, and builds a
 * LocalAligner. The distance is 1 when the alignment covers too little of the sequences under the
 * chosen coverage mode; otherwise it is one minus the identity. Every setting is checked before
 * the handle is built.
 */
#include "kernels/alignments/parasail/local.h"

#include <algorithm>

#include "utils/internal_failure.h"

namespace kovra {

void check_min_coverage(float min_coverage) {
    // Written as a negated range test so that a NaN coverage also fails, since every comparison
    // with NaN is false.
    if (!(min_coverage >= 0.0f && min_coverage <= 1.0f)) internal_failure("min_coverage must be between 0 and 1");
}

float local_identity_distance(AlignmentStats stats, std::size_t ref_length, std::size_t query_length,
                              float min_coverage, CoverageMode cov_mode, LocalIdentityMode identity_mode) {
    const float c = min_coverage;
    const float length = static_cast<float>(stats.length);
    const float ref = static_cast<float>(ref_length);
    const float query = static_cast<float>(query_length);
    const float shorter = static_cast<float>(std::min(ref_length, query_length));
    const float longer = static_cast<float>(std::max(ref_length, query_length));
    bool accepted = false;
    switch (cov_mode) {
        // Coverage compares the alignment length with each sequence length in floats. For example,
        // length 40, query 50, ref 100 and c = 0.5 under BothQueryTarget give 0.8 and 0.4, so the
        // pair is rejected with distance 1.
        case CoverageMode::BothQueryTarget: accepted = length / query >= c && length / ref >= c; break;
        case CoverageMode::Target: accepted = length / ref >= c; break;
        case CoverageMode::Query: accepted = length / query >= c; break;
        // LengthRatio looks only at the two sequence lengths and ignores the alignment itself.
        case CoverageMode::LengthRatio: accepted = shorter / longer >= c; break;
        case CoverageMode::ShorterSeq: accepted = length / shorter >= c; break;
    }
    if (!accepted) return 1.0f;
    // With matches 30, length 40 and shorter sequence 50, MinSeqLength gives 1 - 30/50 = 0.4,
    // while AlignmentLength gives 1 - 30/40 = 0.25.
    const float denominator = identity_mode == LocalIdentityMode::MinSeqLength ? shorter : length;
    return 1.0f - static_cast<float>(stats.matches) / denominator;
}

LocalAligner LocalAligner::create(std::int32_t gap_open, std::int32_t gap_extend, float min_coverage,
                                  CoverageMode cov_mode, ScoringMatrix matrix, LocalIdentityMode identity_mode,
                                  VectorizationStrategy vectorization, DatatypeWidth width) {
    check_gap_penalties(gap_open, gap_extend);
    check_min_coverage(min_coverage);
    if (static_cast<std::uint8_t>(identity_mode) > static_cast<std::uint8_t>(LocalIdentityMode::MinSeqLength))
        internal_failure("local identity mode " + std::to_string(static_cast<unsigned>(identity_mode)) +
                         " does not exist");
    if (static_cast<std::uint8_t>(cov_mode) > static_cast<std::uint8_t>(CoverageMode::ShorterSeq))
        internal_failure("coverage mode " + std::to_string(static_cast<unsigned>(cov_mode)) + " does not exist");
    const AlignerConfig config{matrix, gap_open, gap_extend, AlignmentMode::Local, width, vectorization};
    return LocalAligner(build_alignment_handle(config), min_coverage, identity_mode, cov_mode);
}

}  // namespace kovra
