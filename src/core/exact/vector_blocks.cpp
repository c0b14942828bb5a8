#include "core/exact/vector_blocks.h"

#include <new>
#include <utility>
#include <vector>

#include "utils/memory_release.h"

namespace kovra {

VectorBlocks::VectorBlocks(std::size_t n, std::size_t dim) : size_(n), dim_(dim) {
    if (dim == 0) return;
    const std::size_t blocks = n / kLanes + (n % kLanes != 0) + 1;
    std::size_t block_floats, bytes;
    if (__builtin_mul_overflow(dim, kLanes, &block_floats) || __builtin_mul_overflow(blocks, block_floats, &count_) ||
        __builtin_mul_overflow(count_, sizeof(float), &bytes))
        throw std::bad_alloc();
    values_ = static_cast<float*>(map_pages(bytes));  // zero pages: every value +0.0f
}

VectorBlocks::VectorBlocks(VectorBlocks&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      dim_(std::exchange(other.dim_, 0)),
      count_(std::exchange(other.count_, 0)),
      values_(std::exchange(other.values_, nullptr)) {}

VectorBlocks& VectorBlocks::operator=(VectorBlocks&& other) noexcept {
    if (this != &other) {
        unmap_pages(values_, count_ * sizeof(float));
        size_ = std::exchange(other.size_, 0);
        dim_ = std::exchange(other.dim_, 0);
        count_ = std::exchange(other.count_, 0);
        values_ = std::exchange(other.values_, nullptr);
    }
    return *this;
}

VectorBlocks::~VectorBlocks() { unmap_pages(values_, count_ * sizeof(float)); }

VectorBlocks VectorBlocks::pack(std::span<const Vector> items, std::size_t dim) {
    VectorBlocks out(items.size(), dim);
    for (std::size_t i = 0; i < items.size(); ++i) out.set(i, items[i].data());
    return out;
}

void VectorBlocks::set(std::size_t i, const float* from, std::ptrdiff_t stride) noexcept {
    float* to = values_ + (i / kLanes) * dim_ * kLanes + i % kLanes;
    for (std::size_t k = 0; k < dim_; ++k) to[k * kLanes] = from[static_cast<std::ptrdiff_t>(k) * stride];
}

Vector VectorBlocks::vector(std::size_t i) const {
    std::vector<float> out(dim_);
    const float* from = item(i);
    for (std::size_t k = 0; k < dim_; ++k) out[k] = from[k * kLanes];
    return Vector(std::move(out));
}

}  // namespace kovra
