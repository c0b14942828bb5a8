// Pairwise scoring of two aligned lists: result[i] = distance(data1[i], data2[i]).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "kernels/kernel.h"
#include "utils/error.h"
#include "utils/progress_meter.h"
#include "utils/thread_pool.h"

namespace kovra {

// ValueError "data1 and data2 must have the same length, got {len1} and {len2}"
// when they differ. Checked on the lengths alone, before anything is built.
Result<void> check_zip_lengths(std::uint64_t len1, std::uint64_t len2);

// result[i] = kernel_distance(data1[i], data2[i]) in input order, for any pool
// size; the meter, when given, advances by the number of pairs each piece
// the scheduler hands out scored (n in all). The work runs inside `pool`. Fails only on the length
// check.
template <Kernel K>
Result<std::vector<float>> zip_kernel(const K& kernel, std::span<const typename K::item_type> data1,
                                      std::span<const typename K::item_type> data2, ThreadPool& pool,
                                      ProgressMeter* meter) {
    if (Result<void> ok = check_zip_lengths(data1.size(), data2.size()); !ok) return Unexpected(std::move(ok).error());
    std::vector<float> out(data1.size());
    pool.parallel_for(
        0, data1.size(),
        [&](std::size_t lo, std::size_t hi) {
            for (std::size_t i = lo; i < hi; ++i) out[i] = kernel.kernel_distance(data1[i], data2[i]);
            if (meter) meter->inc(hi - lo);
        },
        1);  // pieces down to one pair: kernels that call out are slow per pair
    return out;
}

}  // namespace kovra
