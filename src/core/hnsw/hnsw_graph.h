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
#include "core/hnsw/batch_distances.h"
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

[[noreturn]] void item_out_of_range(std::uint32_t node, std::uint64_t item_count);
// InternalFailure unless node < item_count.
inline void check_item(std::uint32_t node, std::uint64_t item_count) {
    if (node >= item_count) [[unlikely]]
        item_out_of_range(node, item_count);
}

// Node ids are 32-bit, so an index holds at most this many items.
inline constexpr std::uint64_t kMaxIndexItems = 0xFFFF'FFFF;
// A ValueError unless n items fit the ids.
Result<void> check_index_item_count(std::uint64_t n);

inline constexpr const char* kAlreadyBuiltMessage =
    "Index has already been built. Construct a new HNSWState to build again.";
inline constexpr const char* kNotBuiltForExtensionMessage =
    "Index must be built with build() before it can be extended.";
inline constexpr const char* kNotBuiltForSearchMessage = "Index has not been built yet. Call build() before search().";

// Ids each base-layer row holds in place: a full list and the links that may
// arrive before its shrink (a graph made new and one loaded from a file alike).
inline std::uint32_t base_row_room(const HNSWConfig& config) {
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(config.m_max0, 1u << 16) + 2);
}

// One query's answer: (node, distance) pairs, nearest first.
using QueryResult = std::vector<Candidate>;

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
    // out[i] = pair_distance(base, ids[i]) for every i: cache look-ups,
    // computations and recordings happen in the order of ids. Without a
    // cache the distances are computed together, several pairs at a time.
    void pair_distances(std::uint32_t base, std::span<const std::uint32_t> ids, float* out) const;

    // Best-first search of one layer seeded by, and leaving its result in,
    // scratch.nearest. The construction form measures through pair_distance;
    // the query form measures an outside item directly, caching nothing.
    void search_layer(std::uint32_t query, std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                      SearchScratch& scratch) const;
    void search_layer_for_query(const item_type& query, std::uint64_t layer, std::uint64_t ef, float threshold,
                                bool strict, SearchScratch& scratch) const;

    // Neighbour selection for `base` among `ids`; the result is appended to
    // scratch.selected, which the caller empties first. `ids` must not be
    // scratch.selected, scratch.extension_buffer or scratch.batch_ids.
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

    // Inserts every item, the first alone and the rest in parallel, and marks
    // the graph built; one progress step per item. Built already: the error
    // text and nothing changes. Without items it is marked built at once.
    Result<void> build(ProgressMeter* progress);
    // Appends the items (ids from the current count on), grows the layers
    // and inserts the new ids as build does. Not built: the error text, and
    // the items are dropped.
    Result<void> extend_build(std::vector<item_type> items, ProgressMeter* progress);
    // Inserts every id of the order, which must not be empty: the first on
    // the thread running the call, the rest in parallel, on a fresh pool of
    // n_threads workers or on the process-wide one when n_threads is 0.
    void insert_all(std::span<const std::uint32_t> order, ProgressMeter* progress);

    // Up to k nearest items of every query, in query order, computed on a
    // fresh pool of `threads` workers (0: as many as the process-wide pool);
    // one progress step per query. Not built: the error text. Reads the
    // graph only: no insertion may run at the same time.
    Result<std::vector<QueryResult>> search(std::span<const item_type> queries, std::uint64_t k, std::uint64_t ef,
                                            std::uint64_t threads, ProgressMeter* progress) const;
    // One query: descent from the entry point with the query form of the
    // layer search, `ef` on every layer; an index without an entry point
    // answers nothing.
    QueryResult search_one(const item_type& query, std::uint64_t k, std::uint64_t ef, SearchScratch& scratch) const;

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
    // The steps of a layer search, which an interleaved query search also
    // takes one at a time: the seeds into the frontier; one expansion,
    // leaving the popped node's unvisited neighbours in scratch.batch_ids
    // (false once the search has stopped); their distances, measured into
    // scratch.batch_distances, taken in list order; the end.
    void begin_layer_search(SearchScratch& scratch) const;
    // `locked`: lists read under their locks (insertions may be writing);
    // a query search, with no writer about, reads them as they stand.
    bool expand_next(std::uint64_t layer, SearchScratch& scratch, bool locked = true) const;
    // expand_next in two steps, which an interleaved query search takes
    // apart so the marks a list needs load meanwhile: the popped node's list
    // (false once the search has stopped), then its unvisited ids.
    bool next_list(std::uint64_t layer, SearchScratch& scratch, bool locked,
                   std::span<const std::uint32_t>& list) const;
    static void collect_batch(std::span<const std::uint32_t> list, SearchScratch& scratch);
    void take_distances(std::uint64_t ef, float threshold, bool strict, SearchScratch& scratch) const;
    static void end_layer_search(SearchScratch& scratch) noexcept;
    // distances(ids, out) gives the distances of a run of unvisited ids.
    template <class Distances>
    void search_layer_with(std::uint64_t layer, std::uint64_t ef, float threshold, bool strict,
                           SearchScratch& scratch, Distances&& distances) const;
    // out[i] = the distance of node pair pair_at(i), computed without the
    // cache, several at a time; qualifying pairs recorded in order.
    template <class PairAt>
    void measure_pairs(std::size_t count, PairAt&& pair_at, float* out) const;
    // out[r * set.size() + m] = the distance of (rows[r], set[m]), for pure
    // distances only (nothing cached or recorded). scratch.lanes keeps the
    // set's members packed between calls of one selection.
    void measure_rows_against(std::span<const std::uint32_t> rows, std::span<const std::uint32_t> set,
                              SearchScratch& scratch, float* out) const;
    // Whether a distance between two nodes leaves no trace but its value:
    // no cache to fill and no close pairs to record. Then the graph may
    // measure pairs ahead of need, or leave out those whose value cannot
    // change a decision, and still build exactly the same graph.
    bool distances_are_pure() const noexcept { return !distance_cache_.enabled() && !config_.keep_all_edges; }
    // Answers queries[lo, hi) into out[lo, hi) on the calling thread,
    // several side by side: each query's search runs exactly as alone, but
    // the short runs of neighbours its steps measure share the lane passes
    // of the others' (see query_search.h).
    void search_range(std::span<const item_type> queries, std::size_t lo, std::size_t hi, std::uint64_t k,
                      std::uint64_t ef, QueryResult* out, ProgressMeter* progress) const;
    // out[i] = kernel_distance(query, items[ids[i]]).
    void query_distances(const typename BatchDistances<K>::Query& query, std::span<const std::uint32_t> ids,
                         float* out) const;
    // Starts loading the pair's cache entry ahead of pair_distance: look-ups
    // in a large cache miss the processor's caches, and issuing a row of
    // them at once overlaps the waits.
    void prefetch_pair(std::uint32_t a, std::uint32_t b) const noexcept {
        if (distance_cache_.enabled()) distance_cache_.prefetch(std::min(a, b), std::max(a, b));
    }
    // The heuristic, or its threshold form when `threshold` is given.
    void select_diverse(std::uint32_t base, std::uint64_t layer, std::uint64_t m, const float* threshold,
                        std::span<const std::uint32_t> ids, SearchScratch& scratch) const;
    // The heuristic's main loop over scratch.candidates, testing each popped
    // candidate against every node selected before it.
    void select_one_by_one(std::uint64_t m, const float* threshold, SearchScratch& scratch) const;
    // The same decisions with pure distances, a block of candidates at a
    // time: each block measured against the selection and against itself in
    // one batch, then decided in pop order.
    void select_in_blocks(std::uint64_t m, const float* threshold, SearchScratch& scratch) const;
    // The selector the settings choose for this layer.
    void select_for_layer(std::uint64_t layer, std::uint32_t base, std::uint64_t m,
                          std::span<const std::uint32_t> ids, SearchScratch& scratch) const;

    K kernel_;
    std::vector<item_type> items_;
    BatchDistances<K> batch_;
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
