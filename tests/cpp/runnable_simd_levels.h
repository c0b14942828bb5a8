// The vector instruction levels this machine runs, for comparing each with
// the plain loops.
#pragma once

#include <vector>

#include "core/exact/simd_level.h"

namespace kovra {

inline std::vector<SimdLevel> runnable_simd_levels() {
    std::vector<SimdLevel> out;
    for (SimdLevel l : {SimdLevel::Portable, SimdLevel::Popcnt, SimdLevel::Avx2, SimdLevel::Avx512})
        if (simd_level_supported(l)) out.push_back(l);
    return out;
}

}  // namespace kovra
