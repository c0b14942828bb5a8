/*
 * Turns an item count into a layer count, and a 64-bit random draw into the level a new node lands
 * on; both pass through one saturating double-to-integer conversion, so extreme inputs give
 * bounded values.
 */
#include "core/hnsw/levels.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kovra {

namespace {

// NaN, negatives and zero give 0; 2^64 and above the largest value.
std::uint64_t saturate_to_u64(double x) noexcept {
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

}  // namespace

std::uint64_t max_layers_for(std::uint64_t n, double m_l) noexcept {
    const std::uint64_t levels = saturate_to_u64(std::ceil(std::log(static_cast<double>(n)) * m_l));
    // With a positive m_l, n = 0 gives ln 0 = -inf, which saturates to 0, and n = 1 gives 0, so
    // both yield 2 layers.
    const std::uint64_t count = std::max<std::uint64_t>(levels + 2, 1);  // 2^64 - 1 wraps to 1
    return std::min(count, kMaxLayerCount);
}

std::uint64_t level_from_draw(std::uint64_t x, double m_l, std::uint64_t max_layers) noexcept {
    // The top 53 bits of x give U in [0, 1) in steps of 2^-53; x = 0 gives U = 0, which the next
    // line raises so the logarithm stays finite.
    double u = static_cast<double>(x >> 11) * 0x1.0p-53;
    u = std::max(u, std::numeric_limits<double>::min());
    const std::uint64_t level = saturate_to_u64(std::floor(-std::log(u) * m_l));
    const std::uint64_t top = max_layers == 0 ? 0 : max_layers - 1;
    return std::min(level, top);
}

}  // namespace kovra
