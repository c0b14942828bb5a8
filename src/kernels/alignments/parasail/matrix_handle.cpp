/*
 * Reference-counted sharing of a parasail matrix: created and built_in each start a Shared block
 * with one holder, copies add one and release drops one. The holder that brings the count to zero
 * frees the owned matrix, if there is one, and then the block.
 */
#include "kernels/alignments/parasail/matrix_handle.h"

#include <cstdlib>
#include <new>
#include <utility>

namespace kovra {

MatrixHandle MatrixHandle::created(parasail_matrix_t* matrix) {
    // Allocated without throwing, so the matrix can be freed before bad_alloc leaves; otherwise
    // nothing would hold it.
    Shared* shared = new (std::nothrow) Shared{{1}, matrix, matrix};
    if (!shared) {
        parasail_matrix_free(matrix);
        throw std::bad_alloc();
    }
    return MatrixHandle(shared);
}

MatrixHandle MatrixHandle::built_in(const parasail_matrix_t* matrix) {
    return MatrixHandle(new Shared{{1}, matrix, nullptr});
}

MatrixHandle::MatrixHandle(const MatrixHandle& other) noexcept : shared_(other.shared_) {
    // A count this high can only come from a leak; wrapping would free the
    // matrix under its holders.
    if (shared_ && shared_->holders.fetch_add(1, std::memory_order_relaxed) >= (std::uint64_t{1} << 63)) std::abort();
}

MatrixHandle::MatrixHandle(MatrixHandle&& other) noexcept : shared_(std::exchange(other.shared_, nullptr)) {}

MatrixHandle& MatrixHandle::operator=(MatrixHandle other) noexcept {
    std::swap(shared_, other.shared_);
    return *this;
}

MatrixHandle::~MatrixHandle() { release(); }

void MatrixHandle::release() noexcept {
    if (!shared_) return;
    // Acquire-release, so the last holder sees every other holder's work before the free.
    if (shared_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (shared_->owned) parasail_matrix_free(shared_->owned);
        delete shared_;
    }
    shared_ = nullptr;
}

}  // namespace kovra
