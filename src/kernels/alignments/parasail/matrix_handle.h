// A parasail substitution matrix shared by every copy of an aligner. Copies
// cost one atomic increment and no matrix work; the last holder frees a
// matrix the aligner made and leaves the library's built-in matrices alone.
#pragma once

#include <parasail.h>

#include <atomic>
#include <cstdint>

namespace kovra {

class MatrixHandle {
public:
    // Takes a matrix made by parasail_matrix_create; it is freed with the
    // last holder (at once when the holder cannot be allocated).
    static MatrixHandle created(parasail_matrix_t* matrix);
    // Shares one of the library's built-in matrices.
    static MatrixHandle built_in(const parasail_matrix_t* matrix);

    MatrixHandle(const MatrixHandle& other) noexcept;
    MatrixHandle(MatrixHandle&& other) noexcept;
    MatrixHandle& operator=(MatrixHandle other) noexcept;
    ~MatrixHandle();

    const parasail_matrix_t* get() const noexcept { return shared_ ? shared_->matrix : nullptr; }
    bool is_built_in() const noexcept { return shared_ && shared_->owned == nullptr; }
    // Holders of the matrix, this one included.
    std::uint64_t holders() const noexcept { return shared_ ? shared_->holders.load() : 0; }

private:
    struct Shared {
        std::atomic<std::uint64_t> holders;
        const parasail_matrix_t* matrix;
        parasail_matrix_t* owned;  // null for a built-in matrix
    };
    explicit MatrixHandle(Shared* shared) noexcept : shared_(shared) {}
    void release() noexcept;

    Shared* shared_ = nullptr;
};

}  // namespace kovra
