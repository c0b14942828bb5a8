// Global (Needleman-Wunsch) alignment identity as a distance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kernels/alignments/parasail/aligner_config.h"
#include "kernels/alignments/parasail/alignment_options.h"

namespace kovra {

// 1 - matches / denominator in 32-bit floats, the denominator chosen by the
// mode from the alignment length and the two sequence lengths.
float global_identity_distance(AlignmentStats stats, std::size_t ref_length, std::size_t query_length,
                               GlobalIdentityMode mode);

class GlobalAligner {
public:
    using item_type = std::string;

    // Internal failures, in this order: the gap penalties, an unknown
    // identity mode, then those of build_alignment_handle.
    static GlobalAligner create(std::int32_t gap_open = 11, std::int32_t gap_extend = 1,
                                ScoringMatrix matrix = ScoringMatrix::Blosum62,
                                GlobalIdentityMode identity_mode = GlobalIdentityMode::MaxLength,
                                VectorizationStrategy vectorization = VectorizationStrategy::Scan,
                                DatatypeWidth width = DatatypeWidth::Sat);

    // Aligns query against ref_sample; see align_pair for the failures.
    float distance(const std::string& ref_sample, const std::string& query) const {
        return global_identity_distance(align_pair(handle_, ref_sample, query), ref_sample.size(), query.size(),
                                        identity_mode_);
    }
    // a is the ref_sample, b the query.
    float kernel_distance(const std::string& a, const std::string& b) const { return distance(a, b); }

    const AlignmentHandle& handle() const noexcept { return handle_; }
    GlobalIdentityMode identity_mode() const noexcept { return identity_mode_; }

private:
    GlobalAligner(AlignmentHandle handle, GlobalIdentityMode identity_mode) noexcept
        : handle_(std::move(handle)), identity_mode_(identity_mode) {}

    AlignmentHandle handle_;
    GlobalIdentityMode identity_mode_;
};

}  // namespace kovra
