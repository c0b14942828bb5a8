// Leiden community detection on an undirected weighted graph: fast local
// moving, refinement into well-connected parts, aggregation, repeated.
#pragma once

#include <cstdint>
#include <vector>

#include "core/leiden/csr_graph.h"
#include "core/leiden/leiden_objective.h"
#include "core/leiden/utils.h"
#include "utils/error.h"

namespace kovra {

// One community id per node of `graph`, ids 0 .. k-1 without gaps.
//  gamma: resolution, used as a 32-bit float (Modularity divides it by the
//         total node strength, CPM uses it as is).
//  beta: randomness of the refinement; 0 makes it pick the best merge.
//  n_iterations: number of passes at most; 0 runs passes until one moves no
//         node. Any run also stops after a pass that leaves the grouping as
//         it was, and a node moves only when that gains more than rounding
//         could account for, so unlimited runs always end.
// The graph is only read. Shuffles and refinement draws come from `rng`.
// Fails with a Value error when the graph has 2^32 nodes or more; a graph
// whose rows name a node out of range is an internal failure.
Result<std::vector<std::uint64_t>> find_communities(const CsrGraph& graph, double gamma, double beta,
                                                    std::uint64_t n_iterations, LeidenObjective objective,
                                                    LeidenRng& rng);

}  // namespace kovra
