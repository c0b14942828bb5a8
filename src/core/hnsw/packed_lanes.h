// A small set of vectors of one length laid out lane by lane: block b holds
// members 16 b .. 16 b + 15 element-major, so a vector is measured against
// sixteen members with plain vector loads and no shuffling, each lane
// summing its own pair in index order from -0.0f, as the kernel's loop does.
// Neighbour selection measures candidate after candidate against the nodes
// it has selected so far; those are packed once, as they are chosen.
//
// The pair is measured as (row, member). For the vector kernels that order
// gives the bits of either order when neither vector holds a NaN, which is
// when callers use this.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kovra {

class PackedLanes {
public:
    static constexpr std::size_t kLanes = 16;

    // Empty, for vectors of `dim` values; keeps its memory.
    void reset(std::size_t dim) noexcept;
    // `norm`: the squared norm, which only Cosine reads.
    void append(const float* values, float norm);
    std::size_t size() const noexcept { return count_; }
    std::size_t dim() const noexcept { return dim_; }

    // out[r * size() + m] = K::array_distance (K = L1, L2 or Cosine) of
    // rows[r] against member m. Cosine takes the squared norms as the kernel
    // sums them.
    template <class K>
    void distances(std::span<const float* const> rows, const float* row_norms, float* out) const;

private:
    std::size_t dim_ = 0;
    std::size_t count_ = 0;
    // Whole blocks; lanes past the last member hold whatever an earlier set
    // left there, and their sums are never read.
    std::vector<float> blocks_;
    std::vector<float> norms_;
};

}  // namespace kovra
