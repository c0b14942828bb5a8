// Instruction sets the exact-search fast paths can use, chosen at run time so
// one build runs on any x86-64. Every level computes the same bits; the
// levels differ only in speed.
#pragma once

#include <cstdint>

namespace kovra {

enum class SimdLevel : std::uint8_t {
    Portable = 0,  // plain C++, no instruction-set assumptions
    Popcnt = 1,    // hardware popcount for the bit kernels
    Avx2 = 2,
    Avx512 = 3,    // AVX-512 F (the bit kernels also need VPOPCNTDQ, DQ and VL)
};

// Whether this machine can run code of the given level.
bool simd_level_supported(SimdLevel level) noexcept;
// The highest level this machine supports.
SimdLevel best_simd_level() noexcept;
// The highest level at or below `level` whose popcount this machine has:
// AVX-512 without VPOPCNTDQ (or DQ, VL) counts bits at the AVX2 level.
SimdLevel popcount_level(SimdLevel level) noexcept;
const char* simd_level_name(SimdLevel level) noexcept;

}  // namespace kovra
