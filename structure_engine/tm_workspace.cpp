/*
 * Allocates every TM-score buffer once with room for `capacity` entries. collect_aligned_pairs
 * fills pair_x and pair_y from an alignment map, skipping entries below 0 and failing with
 * InternalFailureError when an index or the pair count leaves the buffers.
 */
#include "structure_engine/tm_workspace.h"

#include "utils/internal_failure.h"

namespace kovra::structure {

TmWorkspace::TmWorkspace(std::size_t capacity)
    : capacity(capacity),
      pair_x(capacity),
      pair_y(capacity),
      fit_x(capacity),
      fit_y(capacity),
      close(capacity),
      used(capacity),
      distances(capacity) {}

std::size_t collect_aligned_pairs(std::span<const Coord> x, std::span<const Coord> y,
                                  std::span<const std::int32_t> map, TmWorkspace& work) {
    check(map.size() <= y.size(), "alignment map longer than its chain");
    std::size_t n = 0;
    for (std::size_t j = 0; j < map.size(); ++j) {
        const std::int32_t i = map[j];
        if (i < 0) continue;
        // Checked before the write, so an overlong map fails instead of writing past the buffers.
        check(static_cast<std::size_t>(i) < x.size() && n < work.capacity, "alignment map out of range");
        work.pair_x[n] = x[static_cast<std::size_t>(i)];
        work.pair_y[n] = y[j];
        ++n;
    }
    return n;
}

}  // namespace kovra::structure
