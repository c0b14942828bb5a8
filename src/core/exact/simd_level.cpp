/*
 * Reports which instruction-set levels this machine can run, by querying the CPU at run time on
 * x86, and only Portable elsewhere. The query answers feed three picks: whether a level runs, the
 * best level overall (computed once, then cached), and the level whose popcount the bit kernels
 * can use. Level names are for display.
 */
#include "core/exact/simd_level.h"

#include <initializer_list>

namespace kovra {

bool simd_level_supported(SimdLevel level) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    switch (level) {
        case SimdLevel::Portable: return true;
        case SimdLevel::Popcnt: return __builtin_cpu_supports("popcnt");
        // The AVX levels also require popcnt, so a level above Popcnt always implies hardware
        // popcount.
        case SimdLevel::Avx2: return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt");
        case SimdLevel::Avx512: return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("popcnt");
    }
    // Reached only for a value outside the four enumerators.
    return false;
#else
    return level == SimdLevel::Portable;
#endif
}

SimdLevel popcount_level(SimdLevel level) noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // The 512-bit popcount is an extension of its own, missing on some CPUs
    // that have AVX-512; the bit kernels also finish in 256-bit lanes and
    // convert 64-bit counts (VL, DQ).
    if (level == SimdLevel::Avx512 &&
        !(__builtin_cpu_supports("avx512vpopcntdq") && __builtin_cpu_supports("avx512dq") &&
          __builtin_cpu_supports("avx512vl")))
        level = SimdLevel::Avx2;
#endif
    // Steps down one level at a time, relying on the enumerators being numbered 0 to 3 in rising
    // order. For example, Avx2 on a machine with popcnt but no avx2 yields Popcnt. Portable is
    // always supported, so the loop ends.
    while (level != SimdLevel::Portable && !simd_level_supported(level))
        level = static_cast<SimdLevel>(static_cast<int>(level) - 1);
    return level;
}

SimdLevel best_simd_level() noexcept {
    // A function-local static, so the CPU is queried once, on the first call, with thread-safe
    // initialisation.
    static const SimdLevel best = [] {
        for (SimdLevel l : {SimdLevel::Avx512, SimdLevel::Avx2, SimdLevel::Popcnt})
            if (simd_level_supported(l)) return l;
        return SimdLevel::Portable;
    }();
    return best;
}

const char* simd_level_name(SimdLevel level) noexcept {
    switch (level) {
        case SimdLevel::Portable: return "portable";
        case SimdLevel::Popcnt: return "popcnt";
        case SimdLevel::Avx2: return "avx2";
        case SimdLevel::Avx512: return "avx512";
    }
    // Keeps the result non-null for a value outside the enum.
    return "unknown";
}

}  // namespace kovra
