/*
 * Builds the ids of a build or extension as an ascending run and, when asked, shuffles it in place
 * with Fisher-Yates, drawing from a generator leased for the calling thread only while the shuffle
 * runs.
 */
#include "core/hnsw/insertion_order.h"

#include <numeric>
#include <utility>

#include "core/hnsw/thread_records.h"
#include "utils/thread_rng.h"

namespace kovra {

void shuffle_ids(std::span<std::uint32_t> ids, IndexGenerator& generator) {
    for (std::size_t i = ids.size(); i > 1; --i) {
        // j is drawn below i, so position i - 1 swaps with itself or any earlier one; for three
        // ids that is a draw below 3, then one below 2.
        const std::size_t j = static_cast<std::size_t>(uniform_below(generator, i));
        std::swap(ids[i - 1], ids[j]);
    }
}

std::vector<std::uint32_t> insertion_order(std::uint32_t from, std::uint32_t to, bool shuffle) {
    std::vector<std::uint32_t> order(to - from);
    std::iota(order.begin(), order.end(), from);
    if (shuffle && order.size() >= 2) {
        const GeneratorLease lease;
        shuffle_ids(order, lease.generator());
    }
    return order;
}

}  // namespace kovra
