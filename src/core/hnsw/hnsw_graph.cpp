#include "core/hnsw/hnsw_graph.h"

#include <string>

#include "utils/internal_failure.h"

namespace kovra {

void check_item(std::uint32_t node, std::uint64_t item_count) {
    if (node >= item_count)
        internal_failure("node " + std::to_string(node) + " out of range: the index holds " +
                         std::to_string(item_count) + " items");
}

}  // namespace kovra
