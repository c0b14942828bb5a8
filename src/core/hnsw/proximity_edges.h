// Close pairs found while the index is built: every computed distance below
// the proximity threshold, once per pair. Sharded by the low id, each shard
// a mutex around a flat map, so workers recording pairs of different nodes
// rarely meet.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/edge.h"
#include "core/hnsw/pair_map.h"

namespace kovra {

class ProximityEdges {
public:
    // shard_count_for(cache_shards) shards.
    explicit ProximityEdges(std::uint64_t cache_shards);

    // Stores (a, b, d) as given (callers pass the low id first) in shard
    // a & mask, replacing the distance of an equal key.
    void insert(std::uint32_t a, std::uint32_t b, float distance);

    // Every recorded edge as (lo, hi, distance): shard 0's first, each
    // shard's in its map's order, one shard locked at a time.
    std::vector<Edge> collect() const;

    std::uint64_t shard_count() const noexcept { return shards_.size(); }
    std::uint64_t size() const;

private:
    struct Shard {
        mutable std::mutex lock;
        PairMap edges;
    };
    std::vector<std::unique_ptr<Shard>> shards_;
    std::uint32_t shard_mask_ = 0;
};

}  // namespace kovra
