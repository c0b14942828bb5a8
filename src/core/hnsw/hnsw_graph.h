// The approximate nearest-neighbour index over one kernel: the items, the
// layered neighbour lists, the distance cache, the close pairs recorded while
// building, its own copy of the settings and the entry point.
//
// This header only declares; the member definitions live in one header per
// concept, gathered by hnsw_graph_impl.h, and each kernel kind instantiates
// the graph in a translation unit of its own (hnsw_graph_<kind>.cpp), so a
// change to one kernel rebuilds one instantiation.
//
// Insertions and searches run concurrently on a shared graph: every list has
// its own lock and the cache and edge shards lock themselves. Each thread
// brings its own SearchScratch. Adding items or layers needs the graph
// exclusively.
#pragma once

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "core/edge.h"
#include "core/hnsw/distance_cache.h"
#include "core/hnsw/entry_point.h"
#include "core/hnsw/hnsw_config.h"
#include "core/hnsw/layers.h"
#include "core/hnsw/levels.h"
#include "core/hnsw/proximity_edges.h"
#include "core/hnsw/search_scratch.h"
#include "kernels/kernel.h"
#include "utils/error.h"
#include "utils/progress_meter.h"

namespace kovra {

struct HNSWIndex;

// InternalFailure unless node < item_count.
void check_item(std::uint32_t node, std::uint64_t item_count);

template <Kernel K>
class HnswGraph {
public:
    using kernel_type = K;
    using item_type = typename K::item_type;

    // An empty index over the items: max_layers_for(n, m_l) layers, layer 0
    // with a row per item, a fresh cache and edge store; no entry point, not
    // built. No setting is validated.
    HnswGraph(std::vector<item_type> items, K kernel, const HNSWConfig& config);
    // Assembled from stored parts (the index-file loader): a fresh cache and
    // edge store from the settings, no entry point yet.
    HnswGraph(std::vector<item_type> items, K kernel, const HNSWConfig& config, Layers layers,
              std::uint64_t max_layers, bool is_built);
    // Moves happen only while the graph is held exclusively.
    HnswGraph(HnswGraph&& other) noexcept;
    HnswGraph& operator=(HnswGraph&&) = delete;

    const K& kernel() const noexcept { return kernel_; }
    const std::vector<item_type>& items() const noexcept { return items_; }
    const Layers& layers() const noexcept { return layers_; }
    Layers& layers() noexcept { return layers_; }
    const DistanceCache& distance_cache() const noexcept { return distance_cache_; }
    ProximityEdges& proximity_edges() const noexcept { return proximity_edges_; }
    const HNSWConfig& config() const noexcept { return config_; }
    std::uint64_t max_layers() const noexcept { return max_layers_; }
    bool is_built() const noexcept { return is_built_; }

    // A copy taken under the entry-point mutex.
    std::optional<EntryPoint> entry_point() const;
    // Stores (node, level) when there is no entry point or level is strictly
    // above the stored one.
    void update_entry_point(std::uint64_t level, std::uint32_t node);

    // Distance of nodes a and b through the cache, the lower id's item
    // first. A computed distance below proximity_threshold between two
    // different nodes is recorded as a proximity edge when keep_all_edges is
    // set; a cache hit records nothing.
    float pair_distance(std::uint32_t a, std::uint32_t b) const;

    // Best-first search of one layer seeded by, and leaving its result in,
    // scratch.nearest. The construction form measures through pair_distance;
    // the query form measures an outside item directly, caching nothing.
    void search_layer(std::uint32_t query, std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                      SearchScratch& scratch) const;
    void search_layer_for_query(const item_type& query, std::uint64_t layer, std::uint64_t ef, float threshold,
                                bool strict, SearchScratch& scratch) const;

    // Neighbour selection for `base` among `ids`; the result is appended to
    // scratch.selected, which the caller empties first. `ids` must not be
    // scratch.selected or scratch.extension_buffer.
    void select_neighbours_simple(std::uint32_t base, std::uint64_t m, std::span<const std::uint32_t> ids,
                                  SearchScratch& scratch) const;
    void select_neighbours_heuristic(std::uint32_t base, std::uint64_t layer, std::uint64_t m,
                                     std::span<const std::uint32_t> ids, SearchScratch& scratch) const;
    void select_neighbours_threshold(std::uint32_t base, std::uint64_t m, float threshold,
                                     std::span<const std::uint32_t> ids, SearchScratch& scratch) const;

    // Level of a new node from the generator's next value.
    std::uint64_t random_level(IndexGenerator& generator) const;
    // Links node `id` (already among the items, with a row on layer 0) into
    // the graph. Safe to run concurrently for different ids; the scratch is
    // released on every way out.
    void insert(std::uint32_t id, SearchScratch& scratch, IndexGenerator& generator);
    // Re-selects node's list on `layer` when it holds more than `bound` ids;
    // ids linked to it meanwhile by other insertions are kept.
    void shrink_neighbours(std::uint64_t layer, std::uint32_t node, std::uint64_t bound, SearchScratch& scratch);

    // The links of one layer as edges: directed, every stored (node,
    // neighbour) in storage order; undirected, each linked pair once as
    // (lower id, higher id). With `weights` each edge carries the pair's
    // distance through the cache (which may record proximity edges) and the
    // meter counts the pairs; without, every weight is 1.0. An out-of-range
    // layer is an Index error. Runs on a pool of n_threads workers, or the
    // process-wide pool when n_threads is 0.
    Result<std::vector<Edge>> layer_edges(std::uint64_t layer_idx, bool directed, bool weights,
                                          ProgressMeter* progress) const;

    // A complete, independent image of the graph without items or kernel.
    HNSWIndex to_index() const;

private:
    template <class Distance>
    void search_layer_with(std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                           SearchScratch& scratch, Distance&& distance) const;
    // Starts loading the pair's cache entry ahead of pair_distance: look-ups
    // in a large cache miss the processor's caches, and issuing a row of
    // them at once overlaps the waits.
    void prefetch_pair(std::uint32_t a, std::uint32_t b) const noexcept {
        if (distance_cache_.enabled()) distance_cache_.prefetch(std::min(a, b), std::max(a, b));
    }
    // The heuristic, or its threshold form when `threshold` is given.
    void select_diverse(std::uint32_t base, std::uint64_t layer, std::uint64_t m, const float* threshold,
                        std::span<const std::uint32_t> ids, SearchScratch& scratch) const;
    // The selector the settings choose for this layer.
    void select_for_layer(std::uint64_t layer, std::uint32_t base, std::uint64_t m,
                          std::span<const std::uint32_t> ids, SearchScratch& scratch) const;

    K kernel_;
    std::vector<item_type> items_;
    Layers layers_;
    mutable DistanceCache distance_cache_;
    mutable ProximityEdges proximity_edges_;
    HNSWConfig config_;
    mutable std::mutex entry_mutex_;
    std::optional<EntryPoint> entry_point_;
    std::uint64_t max_layers_ = 0;
    bool is_built_ = false;
};

}  // namespace kovra
