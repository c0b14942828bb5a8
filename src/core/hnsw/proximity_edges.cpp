/*
 * Records close node pairs in per-shard flat maps, each behind its own mutex; insert picks a shard
 * from the low bits of its first id, while collect and size walk the shards in order, locking one
 * at a time.
 */
#include "core/hnsw/proximity_edges.h"

namespace kovra {

ProximityEdges::ProximityEdges(std::uint64_t cache_shards) {
    const std::uint64_t s = shard_count_for(cache_shards);
    shards_.reserve(s);
    for (std::uint64_t i = 0; i < s; ++i) shards_.push_back(std::make_unique<Shard>());
    // shard_count_for returns a power of two no larger than 4096, so s - 1 is an all-ones mask
    // that fits in 32 bits.
    shard_mask_ = static_cast<std::uint32_t>(s - 1);
}

void ProximityEdges::insert(std::uint32_t a, std::uint32_t b, float distance) {
    Shard& s = *shards_[a & shard_mask_];
    std::lock_guard lock(s.lock);
    s.edges.insert_or_assign(a, b, distance);
}

std::vector<Edge> ProximityEdges::collect() const {
    std::vector<Edge> out;
    for (const auto& s : shards_) {
        std::lock_guard lock(s->lock);
        s->edges.for_each([&](PairKey k, float d) { out.push_back(Edge{k.lo, k.hi, d}); });
    }
    return out;
}

std::uint64_t ProximityEdges::size() const {
    std::uint64_t n = 0;
    for (const auto& s : shards_) {
        std::lock_guard lock(s->lock);
        n += s->edges.size();
    }
    return n;
}

}  // namespace kovra
