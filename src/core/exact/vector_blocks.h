// Vectors of one common length packed for VectorBlockScorer (fast_paths.h):
// items in blocks of kLanes, element-major, so block b holds value k of items
// kLanes b .. kLanes b + kLanes - 1 side by side, for every k. One SIMD
// vector then loads value k of sixteen items at once.
//
// The packed set can be built from Vectors or filled item by item straight
// from another source (a NumPy matrix, a dataset converted item by item), so
// the values of a dataset are held once, not as Vectors and packed again.
#pragma once

#include <cstddef>
#include <span>

#include "utils/vector.h"

namespace kovra {

class VectorBlocks {
public:
    static constexpr std::size_t kLanes = 16;

    VectorBlocks() = default;
    // n items of dim values each, every value 0.0f until set, with one block
    // of zeros more than the items fill, for the kernels that take blocks in
    // pairs. The values are mapped from the system (map_pages): a block
    // costs memory once written, so a dataset whose len() overstated its
    // items costs only the items it had. (Under 128 KiB they come from the
    // heap.) Throws std::bad_alloc when the values do not fit in memory.
    VectorBlocks(std::size_t n, std::size_t dim);
    VectorBlocks(VectorBlocks&& other) noexcept;
    VectorBlocks& operator=(VectorBlocks&& other) noexcept;
    VectorBlocks(const VectorBlocks&) = delete;
    VectorBlocks& operator=(const VectorBlocks&) = delete;
    ~VectorBlocks();

    // A packed copy of items, every one of which holds dim values.
    static VectorBlocks pack(std::span<const Vector> items, std::size_t dim);

    // Sets the values of item i (i < size()) to from[k * stride], k < dim().
    void set(std::size_t i, const float* from, std::ptrdiff_t stride = 1) noexcept;

    std::size_t size() const noexcept { return size_; }
    std::size_t dim() const noexcept { return dim_; }
    // Blocks in the array, the zero block past the last item included.
    std::size_t block_count() const noexcept { return dim_ == 0 ? 0 : count_ / (dim_ * kLanes); }
    // Block b: dim() x kLanes floats, element-major.
    const float* block(std::size_t b) const noexcept { return values_ + b * dim_ * kLanes; }
    // Value 0 of item i; value k lies k * kLanes floats further on.
    const float* item(std::size_t i) const noexcept { return block(i / kLanes) + i % kLanes; }
    // Item i as an owned Vector, the same bits.
    Vector vector(std::size_t i) const;

private:
    std::size_t size_ = 0;
    std::size_t dim_ = 0;
    std::size_t count_ = 0;  // floats at values_
    float* values_ = nullptr;
};

}  // namespace kovra
