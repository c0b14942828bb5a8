#include "core/exact/exact_edges.h"

#include <string>

namespace kovra {

Result<void> check_exact_edge_item_count(std::uint64_t n) {
    if (n > kMaxExactEdgeItems)
        return value_error("exact_edges supports at most " + std::to_string(kMaxExactEdgeItems) + " items, got " +
                           std::to_string(n));
    return {};
}

std::uint64_t exact_edge_pair_count(std::uint64_t n) noexcept {
    if (n < 2) return 0;
    // One of n, n - 1 is even; halve it first so the product is exact.
    const std::uint64_t a = (n % 2 == 0) ? n / 2 : n;
    const std::uint64_t b = (n % 2 == 0) ? n - 1 : (n - 1) / 2;
    std::uint64_t p;
    if (__builtin_mul_overflow(a, b, &p)) return ~std::uint64_t{0};
    return p;
}

}  // namespace kovra
