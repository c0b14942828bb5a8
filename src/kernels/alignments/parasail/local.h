// Local (Smith-Waterman) alignment identity as a distance, behind a coverage
// filter.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "kernels/alignments/parasail/aligner_config.h"
#include "kernels/alignments/parasail/alignment_options.h"

namespace kovra {

// Internal failure "min_coverage must be between 0 and 1" outside [0, 1] or
// for NaN.
void check_min_coverage(float min_coverage);

// 1.0 when the alignment fails the coverage test (every quotient in 32-bit
// floats, a NaN quotient failing), else 1 - matches / denominator in 32-bit
// floats. A zero denominator follows IEEE rules.
float local_identity_distance(AlignmentStats stats, std::size_t ref_length, std::size_t query_length,
                              float min_coverage, CoverageMode cov_mode, LocalIdentityMode identity_mode);

class LocalAligner {
public:
    using item_type = std::string;

    // Internal failures, in this order: the gap penalties, min_coverage, an
    // unknown identity or coverage mode, then those of build_alignment_handle.
    static LocalAligner create(std::int32_t gap_open = 11, std::int32_t gap_extend = 1, float min_coverage = 0.8f,
                               CoverageMode cov_mode = CoverageMode::BothQueryTarget,
                               ScoringMatrix matrix = ScoringMatrix::Blosum62,
                               LocalIdentityMode identity_mode = LocalIdentityMode::AlignmentLength,
                               VectorizationStrategy vectorization = VectorizationStrategy::Striped,
                               DatatypeWidth width = DatatypeWidth::Sat);

    // Aligns query against ref_sample; see align_pair for the failures.
    float distance(const std::string& ref_sample, const std::string& query) const {
        return local_identity_distance(align_pair(handle_, ref_sample, query), ref_sample.size(), query.size(),
                                       min_coverage_, cov_mode_, identity_mode_);
    }
    // a is the ref_sample (the coverage target), b the query.
    float kernel_distance(const std::string& a, const std::string& b) const { return distance(a, b); }

    const AlignmentHandle& handle() const noexcept { return handle_; }
    float min_coverage() const noexcept { return min_coverage_; }
    LocalIdentityMode identity_mode() const noexcept { return identity_mode_; }
    CoverageMode cov_mode() const noexcept { return cov_mode_; }

private:
    LocalAligner(AlignmentHandle handle, float min_coverage, LocalIdentityMode identity_mode,
                 CoverageMode cov_mode) noexcept
        : handle_(std::move(handle)), min_coverage_(min_coverage), identity_mode_(identity_mode), cov_mode_(cov_mode) {}

    AlignmentHandle handle_;
    float min_coverage_;
    LocalIdentityMode identity_mode_;
    CoverageMode cov_mode_;
};

}  // namespace kovra
