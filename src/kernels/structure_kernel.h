// The structure kernel: 1 minus the TM-score of a structure alignment, the
// score picked from the alignment's two by a NormMode. The kernel is two
// bytes copied into every search; the items are shared records, never copied.
#pragma once

#include <cstdint>

#include "kernels/norm_mode.h"
#include "kernels/structure_handle.h"

namespace kovra {

// The distance from the outcome of structure_align: for status 0, 1 - the
// score `mode` picks (in 32-bit arithmetic); for status 1 (a missing record,
// which no handle holds) 1.0. Status 2, an engine that ran out of memory or
// broke an internal check, is an internal failure rather than a distance of
// 1.0: a pair that was never compared must not pass for two unlike chains.
float structure_distance(std::int32_t status, float tm1, float tm2, NormMode mode);

// The score a NormMode picks: Min the smaller (a NaN passed over for the
// other, NaN when both are), Query tm1 (normalised by the second chain),
// Target tm2 (normalised by the first).
float pick_tm_score(float tm1, float tm2, NormMode mode) noexcept;

class USAlignKernel {
public:
    using item_type = StructureHandle;
    // One pair is a whole structure alignment, milliseconds long: the exact
    // searches share out single pairs rather than whole rows.
    static constexpr bool kCostlyPairs = true;

    explicit USAlignKernel(bool fast = true, NormMode norm_mode = NormMode::Min) noexcept
        : fast_(fast), norm_mode_(norm_mode) {}

    bool fast() const noexcept { return fast_; }
    NormMode norm_mode() const noexcept { return norm_mode_; }

    // a is the engine's first chain, b its second. Reads only the two shared
    // records; any number of workers call it at once.
    float distance(const StructureHandle& a, const StructureHandle& b) const;
    float kernel_distance(const StructureHandle& a, const StructureHandle& b) const { return distance(a, b); }

private:
    bool fast_;
    NormMode norm_mode_;
};

}  // namespace kovra
