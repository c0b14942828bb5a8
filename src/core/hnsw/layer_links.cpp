#include "core/hnsw/layer_links.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <span>

#include "core/hnsw/pair_map.h"

namespace kovra {
namespace {

// Rows handed to one task of the dense pass.
constexpr std::uint64_t kRowsPerBlock = 1024;

// f(node, ids) for each list of one block of the layer: a block of rows of
// a dense layer, or one shard of a sparse one.
struct BlockWalker {
    const Layer& layer;

    std::uint64_t block_count() const {
        if (const auto* dense = std::get_if<DenseLayer>(&layer))
            return (dense->row_count() + kRowsPerBlock - 1) / kRowsPerBlock;
        return SparseLayer::kShardCount;
    }

    template <class F>
    void walk(std::uint64_t block, std::vector<std::uint32_t>& buffer, F&& f) const {
        if (const auto* dense = std::get_if<DenseLayer>(&layer)) {
            const std::uint64_t end = std::min(dense->row_count(), (block + 1) * kRowsPerBlock);
            for (std::uint64_t node = block * kRowsPerBlock; node < end; ++node) {
                dense->copy(static_cast<std::uint32_t>(node), buffer);
                f(static_cast<std::uint32_t>(node), std::span<const std::uint32_t>(buffer));
            }
            return;
        }
        std::get<SparseLayer>(layer).for_each_entry(block, f);
    }
};

std::vector<Edge> directed_links(const BlockWalker& walker, ThreadPool& pool) {
    return pool.parallel_concat(walker.block_count(), [&](std::size_t block) {
        std::vector<Edge> out;
        std::vector<std::uint32_t> buffer;
        walker.walk(block, buffer, [&](std::uint32_t node, std::span<const std::uint32_t> ids) {
            for (std::uint32_t id : ids) out.push_back(Edge{node, id, 1.0f});
        });
        return out;
    });
}

// A set of canonical pairs filled concurrently: shards picked by the
// pair's hash, each a mutex around a flat map whose values are the unit
// weights. Workers gather a block's pairs per shard first, so each shard
// lock is taken once per block.
class PairSet {
public:
    static constexpr std::uint64_t kShards = 64;

    static std::uint64_t shard_of(std::uint32_t lo, std::uint32_t hi) { return pair_hash(lo, hi) >> 58; }

    void insert(std::uint64_t shard, std::span<const PairKey> pairs) {
        Shard& s = shards_[shard];
        std::lock_guard lock(s.lock);
        for (const PairKey& p : pairs) s.pairs.insert_or_assign(p.lo, p.hi, 1.0f);
    }

    std::vector<Edge> edges() const {
        std::uint64_t total = 0;
        for (const Shard& s : shards_) total += s.pairs.size();
        std::vector<Edge> out;
        out.reserve(total);
        for (const Shard& s : shards_) s.pairs.for_each([&](PairKey k, float w) { out.push_back(Edge{k.lo, k.hi, w}); });
        return out;
    }

private:
    struct Shard {
        std::mutex lock;
        PairMap pairs;
    };
    std::array<Shard, kShards> shards_;
};
static_assert(PairSet::kShards == 64, "shard_of takes the hash's top six bits");

std::vector<Edge> undirected_links(const BlockWalker& walker, ThreadPool& pool) {
    PairSet set;
    pool.parallel_for(0, walker.block_count(), [&](std::size_t lo, std::size_t hi) {
        std::vector<std::vector<PairKey>> by_shard(PairSet::kShards);
        std::vector<std::uint32_t> buffer;
        for (std::size_t block = lo; block < hi; ++block) {
            walker.walk(block, buffer, [&](std::uint32_t node, std::span<const std::uint32_t> ids) {
                for (std::uint32_t id : ids) {
                    const PairKey p = canonical_pair(node, id);
                    by_shard[PairSet::shard_of(p.lo, p.hi)].push_back(p);
                }
            });
            for (std::uint64_t s = 0; s < PairSet::kShards; ++s) {
                set.insert(s, by_shard[s]);
                by_shard[s].clear();
            }
        }
    });
    return set.edges();
}

}  // namespace

std::vector<Edge> layer_links(const Layer& layer, bool directed, ThreadPool& pool) {
    const BlockWalker walker{layer};
    return directed ? directed_links(walker, pool) : undirected_links(walker, pool);
}

}  // namespace kovra
