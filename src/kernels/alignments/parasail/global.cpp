/*
 * Turns the matches and length of one global alignment into a distance. It builds a GlobalAligner
 * by checking the gap penalties and identity mode before build_alignment_handle resolves and
 * checks the routines.
 */
#include "kernels/alignments/parasail/global.h"

#include <algorithm>

#include "utils/internal_failure.h"

namespace kovra {

float global_identity_distance(AlignmentStats stats, std::size_t ref_length, std::size_t query_length,
                               GlobalIdentityMode mode) {
    // Lengths are widened to 64 bits so the size_t sequence lengths and the 32-bit alignment
    // length compare in one type. For example, matches 8, length 10, ref 9 and query 12 under
    // MaxLength give denominator max(12, 10) = 12 and distance 1 - 8/12, about 0.333.
    const auto longer = static_cast<std::int64_t>(std::max(ref_length, query_length));
    const auto shorter = static_cast<std::int64_t>(std::min(ref_length, query_length));
    std::int64_t denominator = 0;
    switch (mode) {
        case GlobalIdentityMode::AlignmentLength: denominator = stats.length; break;
        case GlobalIdentityMode::MaxSeqLength: denominator = longer; break;
        case GlobalIdentityMode::MinSeqLength: denominator = shorter; break;
        case GlobalIdentityMode::MaxLength: denominator = std::max<std::int64_t>(longer, stats.length); break;
    }
    return 1.0f - static_cast<float>(stats.matches) / static_cast<float>(denominator);
}

GlobalAligner GlobalAligner::create(std::int32_t gap_open, std::int32_t gap_extend, ScoringMatrix matrix,
                                    GlobalIdentityMode identity_mode, VectorizationStrategy vectorization,
                                    DatatypeWidth width) {
    check_gap_penalties(gap_open, gap_extend);
    // The mode is a one-byte value, so anything above MaxLength is rejected here, before the
    // routine checks run.
    if (static_cast<std::uint8_t>(identity_mode) > static_cast<std::uint8_t>(GlobalIdentityMode::MaxLength))
        internal_failure("global identity mode " + std::to_string(static_cast<unsigned>(identity_mode)) +
                         " does not exist");
    const AlignerConfig config{matrix, gap_open, gap_extend, AlignmentMode::Global, width, vectorization};
    return GlobalAligner(build_alignment_handle(config), identity_mode);
}

}  // namespace kovra
