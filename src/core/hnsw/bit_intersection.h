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

// out[i] = the bits a[i] and b[i] share, every array `words` long: many
// pairs per call, so the counter is chosen once and pairs overlap.
void bit_intersections(const std::uint64_t* const* a, const std::uint64_t* const* b, std::size_t n,
                       std::size_t words, std::uint64_t* out) noexcept;

}  // namespace kovra
