/*
 * Allocates the zero-filled block array, mapping pages or using the heap by byte size, and moves
 * single items in and out of it. The constructor sizes the array, set writes one item into its
 * lane of a block, and vector reads it back. free_values works out the byte count again from the
 * float count, so release takes the same path as allocation.
 */
#include "core/exact/vector_blocks.h"

#include <cstdlib>
#include <new>
#include <utility>
#include <vector>

#include "utils/memory_release.h"

namespace kovra {
namespace {

// Smaller sets come from the heap: a mapping costs two system calls and a
// fault per page, a good part of a small call, where the heap hands back the
// last call's memory.
constexpr std::size_t kMappedFrom = std::size_t{128} << 10;

float* allocate_values(std::size_t bytes) {
    // Mapped pages start zeroed, so both branches leave every value +0.0f without a separate fill.
    if (bytes >= kMappedFrom) return static_cast<float*>(map_pages(bytes));  // zero pages: every value +0.0f
    void* p = std::calloc(bytes, 1);
    if (!p) throw std::bad_alloc();
    return static_cast<float*>(p);
}

void free_values(float* values, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(float);
    if (bytes >= kMappedFrom) unmap_pages(values, bytes);
    else std::free(values);
}

}  // namespace

VectorBlocks::VectorBlocks(std::size_t n, std::size_t dim) : size_(n), dim_(dim) {
    // With dim 0 nothing is allocated, so values_ stays null and count_ stays 0.
    if (dim == 0) return;
    // One block per kLanes items, rounded up, plus the trailing zero block. For example, n = 20
    // gives 1 + 1 + 1 = 3 blocks, which at dim 3 is 144 floats or 576 bytes, served from the heap.
    const std::size_t blocks = n / kLanes + (n % kLanes != 0) + 1;
    std::size_t block_floats, bytes;
    // Any product that overflows size_t throws bad_alloc instead of allocating a short array.
    if (__builtin_mul_overflow(dim, kLanes, &block_floats) || __builtin_mul_overflow(blocks, block_floats, &count_) ||
        __builtin_mul_overflow(count_, sizeof(float), &bytes))
        throw std::bad_alloc();
    values_ = allocate_values(bytes);
}

VectorBlocks::VectorBlocks(VectorBlocks&& other) noexcept
    : size_(std::exchange(other.size_, 0)),
      dim_(std::exchange(other.dim_, 0)),
      count_(std::exchange(other.count_, 0)),
      values_(std::exchange(other.values_, nullptr)) {}

VectorBlocks& VectorBlocks::operator=(VectorBlocks&& other) noexcept {
    if (this != &other) {
        // The held array is freed before the other's is taken. The self check stops it from
        // freeing the very array it would then keep.
        free_values(values_, count_);
        size_ = std::exchange(other.size_, 0);
        dim_ = std::exchange(other.dim_, 0);
        count_ = std::exchange(other.count_, 0);
        values_ = std::exchange(other.values_, nullptr);
    }
    return *this;
}

VectorBlocks::~VectorBlocks() { free_values(values_, count_); }

VectorBlocks VectorBlocks::pack(std::span<const Vector> items, std::size_t dim) {
    VectorBlocks out(items.size(), dim);
    for (std::size_t i = 0; i < items.size(); ++i) out.set(i, items[i].data());
    return out;
}

void VectorBlocks::set(std::size_t i, const float* from, std::ptrdiff_t stride) noexcept {
    // Item 20 at dim 3 lands in block 1, lane 4, at offset 48 + 4 = 52, with each further value 16
    // floats on.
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
