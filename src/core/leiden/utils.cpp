/*
 * Compacts community labels to 0 .. k-1 in order of first appearance, checking each is below
 * bound.
 */
#include "core/leiden/utils.h"

#include <limits>
#include <vector>

#include "utils/internal_failure.h"

namespace kovra {

std::uint64_t renumber_communities(std::span<std::uint32_t> labels, std::uint64_t bound) {
    constexpr std::uint32_t unseen = std::numeric_limits<std::uint32_t>::max();
    std::vector<std::uint32_t> fresh(bound, unseen);
    std::uint64_t k = 0;
    for (std::uint32_t& label : labels) {
        check(label < bound, "community label out of range");
        std::uint32_t& id = fresh[label];
        // Example: [5, 2, 5, 7] becomes [0, 1, 0, 2] with k 3.
        if (id == unseen) id = static_cast<std::uint32_t>(k++);
        label = id;
    }
    return k;
}

}  // namespace kovra
