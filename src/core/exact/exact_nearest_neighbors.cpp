/*
 * Computes nq * nr, the count of query-reference pairs, saturating at 2^64 - 1 instead of
 * wrapping.
 */
#include "core/exact/exact_nearest_neighbors.h"

namespace kovra {

std::uint64_t exact_knn_pair_count(std::uint64_t nq, std::uint64_t nr) noexcept {
    std::uint64_t p;
    // For example, nq = nr = 2^32 overflows, so the result is 2^64 - 1.
    if (__builtin_mul_overflow(nq, nr, &p)) return ~std::uint64_t{0};
    return p;
}

}  // namespace kovra
