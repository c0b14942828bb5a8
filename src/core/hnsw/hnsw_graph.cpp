/*
 * Reports node ids outside the item range, and rejects item counts that cannot fit 32-bit node
 * ids.
 */
#include "core/hnsw/hnsw_graph.h"

#include <string>

#include "utils/internal_failure.h"

namespace kovra {

// Never returns: internal_failure ends the call with a message that gives the node and the item
// count.
void item_out_of_range(std::uint32_t node, std::uint64_t item_count) {
    internal_failure("node " + std::to_string(node) + " out of range: the index holds " +
                     std::to_string(item_count) + " items");
}

// Counts up to and including kMaxIndexItems pass; any larger count yields a ValueError that states
// the limit.
Result<void> check_index_item_count(std::uint64_t n) {
    if (n > kMaxIndexItems)
        return value_error("an HNSW index holds at most " + std::to_string(kMaxIndexItems) + " items (32-bit node ids); this would make " +
                           std::to_string(n));
    return {};
}

}  // namespace kovra
