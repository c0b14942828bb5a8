// The number of bits two fingerprints share, the one sum bit Tanimoto needs.
// It is an integer, so counting with wide popcounts in any grouping gives
// exactly the plain loop's count.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kovra {

using BitIntersection = std::uint64_t (*)(const std::uint64_t* a, const std::uint64_t* b, std::size_t words) noexcept;

// The fastest counter this machine runs: 512-bit popcounts where the
// processor has them, the popcount instruction, or plain C++.
BitIntersection best_bit_intersection() noexcept;

}  // namespace kovra
