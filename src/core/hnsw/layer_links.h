// The links stored in one layer, as edges of weight 1.0: what layer export
// turns into an edge list, before any weighing.
#pragma once

#include <vector>

#include "core/edge.h"
#include "core/hnsw/layers.h"
#include "utils/thread_pool.h"

namespace kovra {

// Directed: every stored (node, neighbour) in storage order (rows in node
// order, sparse shards in shard order), so a link held at both ends comes
// twice and a duplicated id in a list twice. Undirected: every linked pair
// once as (lower id, higher id), in no particular order. Lists are read in
// parallel on `pool`, each under its own read lock.
std::vector<Edge> layer_links(const Layer& layer, bool directed, ThreadPool& pool);

}  // namespace kovra
