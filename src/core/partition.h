// Train/test split of a clustered dataset that never divides a cluster.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "core/leiden/csr_graph.h"
#include "utils/error.h"

namespace kovra {

struct TrainTestSplit {
    std::vector<std::uint64_t> train;  // ascending point indices
    std::vector<std::uint64_t> test;   // ascending point indices
};

// Point i carries cluster label clusters[i] and is node i of `graph`. The
// cluster ids are 0 .. max (max = the largest label, ids nobody carries
// included); ceil(test_ratio * (max + 1)) of them, computed in 32-bit floats
// and never more than max + 1 (a ratio of exactly 1 takes them all), are drawn uniformly at random for the test
// side. Points of drawn clusters are test, the rest train; with
// post_filtering a train point with a neighbour in a test cluster is dropped.
// The same seed gives the same split on every build and platform.
// Errors (Value): empty clusters, test_ratio above 1, clusters.size() != graph.n.
Result<TrainTestSplit> partition(std::span<const std::uint64_t> clusters, const CsrGraph& graph,
                                 float test_ratio, std::uint64_t seed, bool post_filtering);

// Number of test clusters among max_label + 1 ids for a ratio of at most 1,
// saturated to 64 bits (all 2^64 ids when max_label is the largest u64).
std::uint64_t test_cluster_count(std::uint64_t max_label, float test_ratio);

// Milliseconds since the Unix epoch by the wall clock: the seed of a split
// when the caller gives none. A clock before the epoch is an internal failure.
std::uint64_t wall_clock_seed();

}  // namespace kovra
