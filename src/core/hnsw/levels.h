// How many layers an index has and on which level a new node lands: both
// grow with the logarithm of the item count, scaled by m_l.
#pragma once

#include <cstdint>
#include <random>

namespace kovra {

// Never more layers than this. The draw can only give levels up to about
// 708 m_l, so for any m_l a user would pick the bound lies far above the
// levels that occur; it keeps an absurd m_l from asking for millions of
// empty layers.
inline constexpr std::uint64_t kMaxLayerCount = 1024;

// max(1, ceil(ln n * m_l) saturated to u64, plus 2 with wrap-around), at
// most kMaxLayerCount.
std::uint64_t max_layers_for(std::uint64_t n, double m_l) noexcept;

// The per-thread generator insertions draw their levels from.
using IndexGenerator = std::mt19937_64;

// Level for the 64-bit draw x: U = (x >> 11) * 2^-53, raised to the smallest
// normal double (so U = 0 gives -ln U of about 708.4); floor(-ln U * m_l)
// saturated to u64; at most max_layers - 1 (0 when there are no layers).
std::uint64_t level_from_draw(std::uint64_t x, double m_l, std::uint64_t max_layers) noexcept;

}  // namespace kovra
