// The walk that matches two word lists of one pattern by key: the side with
// the smaller key steps on until both keys are equal. The plain walk works on
// any lists; its fast twin skips eight keys at a time and needs both lists
// sorted, where it stops at exactly the same pair.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/exact/simd_level.h"

namespace kovra {

// Moves a and b forward to the next pair of equal keys a[ia] == b[ib] the
// walk meets, or until ia == na or ib == nb.
using AdvanceToCommonKey = void (*)(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                                    std::size_t& ia, std::size_t& ib) noexcept;

void advance_to_common_key(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                           std::size_t& ia, std::size_t& ib) noexcept;

// For two ascending lists: eight keys of each side compared all against all;
// a tile without an equal pair lets the side with the smaller last key skip
// all eight, as none of them can equal a key the other side still holds.
void advance_to_common_key_avx2(const std::uint32_t* a, std::size_t na, const std::uint32_t* b, std::size_t nb,
                                std::size_t& ia, std::size_t& ib) noexcept;

// The fastest walk for ascending lists at this level (the plain one below AVX2).
AdvanceToCommonKey sorted_key_walk(SimdLevel level) noexcept;

}  // namespace kovra
