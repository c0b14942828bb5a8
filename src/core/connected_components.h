// Component labels of a graph and the most populous label of a labelling.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/leiden/csr_graph.h"

namespace kovra {

// Label of every node, 0 .. c-1 for c components, numbered in ascending order
// of each component's lowest node (node 0 always has label 0).
std::vector<std::uint64_t> find_components(const CsrGraph& graph);

struct LargestCluster {
    std::uint64_t label = 0;
    std::uint64_t size = 0;
};

// The label carried by the most entries and its count; {0, 0} for an empty
// list. Among labels of equal count the largest label wins.
LargestCluster largest_cluster(std::span<const std::uint64_t> labels);

}  // namespace kovra
