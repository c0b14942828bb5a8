// The engine against a plain model of insertion written straight from the
// rules: one thread, every node on level 0, ids inserted in order. The model
// has no cache, no locks, no epochs and no reused buffers; both must give
// the same layer-0 lists, in the same order, and the same recorded edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "core/hnsw/hnsw_graph.h"
#include "exact_test_data.h"
#include "kernels/tanimoto.h"
#include "kernels/vectors.h"

namespace kovra {
namespace {

// Holds a node and its distance to the node being inserted or reselected; heaps and selection
// queues both use it.
struct Entry {
    std::uint32_t node;
    float d;
};

// Orders floats by the IEEE total order, as the engine's heaps do.
std::int32_t key(float d) {
    // The keys follow sign-and-magnitude order: a negative float has its magnitude bits flipped,
    // so -2.0f gets a lower key than -1.0f. -0.0f (key -1) sorts before +0.0f (key 0), and a NaN
    // with a clear sign bit sorts above +infinity.
    const auto b = std::bit_cast<std::int32_t>(d);
    return b < 0 ? b ^ 0x7FFFFFFF : b;
}
// std heaps put the comparator's greatest element at the front, so min_on_top keeps the smallest
// key on top and max_on_top keeps the largest.
bool min_on_top(const Entry& a, const Entry& b) { return key(a.d) > key(b.d); }
bool max_on_top(const Entry& a, const Entry& b) { return key(a.d) < key(b.d); }

void push(std::vector<Entry>& heap, Entry e, bool (*order)(const Entry&, const Entry&)) {
    heap.push_back(e);
    std::push_heap(heap.begin(), heap.end(), order);
}
Entry pop(std::vector<Entry>& heap, bool (*order)(const Entry&, const Entry&)) {
    std::pop_heap(heap.begin(), heap.end(), order);
    Entry e = heap.back();
    heap.pop_back();
    return e;
}

// The engine's way of replacing the top of a max-heap.
void replace_top(std::vector<Entry>& heap, Entry e) {
    // Sifts e down from the root in place of the old top, moving the higher-keyed child up while e
    // ranks below it. The heap must be non-empty; it is only called when nearest is full.
    std::size_t i = 0;
    for (;;) {
        std::size_t child = 2 * i + 1;
        if (child >= heap.size()) break;
        if (child + 1 < heap.size() && max_on_top(heap[child], heap[child + 1])) ++child;
        if (!max_on_top(e, heap[child])) break;
        heap[i] = heap[child];
        i = child;
    }
    heap[i] = e;
}

template <class K>
struct Model {
    using Item = typename K::item_type;
    // Held by reference, so the items must outlive the model.
    const std::vector<Item>& items;
    HNSWConfig c;
    // Layer-0 adjacency, one list per id, with links in the order they were made.
    std::vector<std::vector<std::uint32_t>> lists;
    // Close pairs keyed (lower id, higher id); the map's order is the sorted order the engine's
    // edges are compared in.
    std::map<std::pair<std::uint32_t, std::uint32_t>, float> edges;
    std::optional<std::uint32_t> entry;

    Model(const std::vector<Item>& items, const HNSWConfig& c) : items(items), c(c), lists(items.size()) {}

    // Measures with the lower id first, so a pair gets one bitwise result whichever way it is
    // asked. A result below the threshold is recorded, and asking for a pair again rewrites the
    // same entry.
    float dist(std::uint32_t a, std::uint32_t b) {
        const std::uint32_t lo = std::min(a, b), hi = std::max(a, b);
        const float d = K{}.kernel_distance(items[lo], items[hi]);
        if (c.keep_all_edges && d < c.proximity_threshold) edges[{lo, hi}] = d;
        return d;
    }

    // Runs a best-first search from whatever nearest already holds. frontier pops the closest
    // unexpanded node, and nearest is a max-heap of the best found so far.
    void search(std::uint32_t q, std::vector<Entry>& nearest) {
        std::vector<Entry> frontier;
        std::set<std::uint32_t> seen;
        for (const Entry& e : nearest) {
            push(frontier, e, min_on_top);
            seen.insert(e.node);
        }
        while (!frontier.empty()) {
            const Entry cur = pop(frontier, min_on_top);
            // Stops once the closest unexpanded node is farther than the worst kept; a node at an
            // equal distance is still expanded.
            if (cur.d > nearest.front().d) break;
            const std::vector<std::uint32_t> list = lists[cur.node];
            for (std::uint32_t id : list) {
                // Each node is measured at most once per search, and the starting entries count as
                // seen.
                if (!seen.insert(id).second) continue;
                const float far = nearest.front().d;
                const float d = dist(id, q);
                // far is read before measuring. A node is kept if it is strictly closer than far,
                // or while nearest holds fewer than ef_construction. When nearest is full, the top
                // is replaced only if strict_ef is set or far is at or above the threshold;
                // otherwise nearest grows past ef_construction while its worst is still closer
                // than proximity_threshold.
                if (far > d || nearest.size() < c.ef_construction) {
                    push(frontier, {id, d}, min_on_top);
                    // Pushing and trimming the top: the top replaced (which
                    // of equal keys goes is the heap's business).
                    if (nearest.size() >= c.ef_construction && (c.strict_ef || far >= c.proximity_threshold))
                        replace_top(nearest, {id, d});
                    else
                        push(nearest, {id, d}, max_on_top);
                }
            }
        }
    }

    // A selection's candidates leave nearest first; at equal distances in
    // the order they were gathered.
    static void sort_queue(std::vector<Entry>& q) {
        // The stable sort by key orders candidates by ascending distance and leaves a NaN with a
        // clear sign bit last.
        std::stable_sort(q.begin(), q.end(), [](const Entry& a, const Entry& b) { return key(a.d) < key(b.d); });
    }

    // The heuristic branch skips base and keeps a candidate only if it is closer to base than to
    // every node already chosen. The plain branch just takes the m nearest ids it is given.
    std::vector<std::uint32_t> select(std::uint32_t base, std::uint64_t m, const std::vector<std::uint32_t>& ids) {
        std::vector<std::uint32_t> out;
        std::vector<Entry> queue, pruned;
        if (c.threshold_based_neighbourhood || c.use_heuristic) {
            const bool by_threshold = c.threshold_based_neighbourhood;
            const float t = c.proximity_threshold;
            std::set<std::uint32_t> seen;
            for (std::uint32_t id : ids) {
                if (id == base) continue;
                queue.push_back({id, dist(base, id)});
                seen.insert(id);
            }
            // Extension queues each candidate's current neighbours once, after all direct
            // candidates, skipping base and ids already queued.
            if (c.extend_candidates)
                for (std::uint32_t id : ids)
                    for (std::uint32_t nb : std::vector<std::uint32_t>(lists[id]))
                        if (nb != base && seen.insert(nb).second) queue.push_back({nb, dist(base, nb)});
            sort_queue(queue);
            for (const Entry& e : queue) {
                // In threshold mode the walk continues past m while candidates lie within t. For
                // example, with t = 0.45 and three already chosen, a candidate at 0.45 is still
                // tried.
                if (out.size() >= m && (!by_threshold || e.d > t)) break;
                float closest = std::numeric_limits<float>::max();
                // std::min with a < b returns the new value only when it is strictly smaller, so a
                // NaN distance never lowers closest. A NaN e.d fails e.d < closest and is pruned.
                for (std::uint32_t r : out) closest = std::min(closest, dist(e.node, r), [](float a, float b) {
                    return a < b;  // NaN never wins
                });
                if (out.empty() || e.d < closest) out.push_back(e.node);
                else pruned.push_back(e);
            }
            sort_queue(pruned);
            // The refill takes pruned candidates nearest first. It stops on e.d >= t, so once m
            // are chosen a candidate exactly at t is not refilled, unlike in the main walk.
            if (c.keep_pruned_connections)
                for (const Entry& e : pruned) {
                    if (out.size() >= m && (!by_threshold || e.d >= t)) break;
                    out.push_back(e.node);
                }
            return out;
        }
        for (std::uint32_t id : ids) queue.push_back({id, dist(base, id)});
        sort_queue(queue);
        for (std::size_t i = 0; i < queue.size() && out.size() < m; ++i) out.push_back(queue[i].node);
        return out;
    }

    // The first id becomes the entry point with no links. Each later id searches from the entry,
    // links both ways to the nodes it chose, then shrinks any chosen neighbour whose list exceeds
    // m_max0.
    void insert(std::uint32_t id) {
        if (!entry) {
            entry = id;
            return;
        }
        std::vector<Entry> nearest{{*entry, dist(id, *entry)}};
        search(id, nearest);
        std::vector<std::uint32_t> ids;
        for (const Entry& e : nearest) ids.push_back(e.node);
        const std::vector<std::uint32_t> chosen = select(id, c.m, ids);
        // All two-way links are added before any shrink, so a neighbour reselected later already
        // sees the links added to the others.
        for (std::uint32_t n : chosen) {
            lists[n].push_back(id);
            lists[id].push_back(n);
        }
        // A shrink reselects from the neighbour's own list with m_max0 as the limit. The new
        // node's list stays exactly as selected.
        for (std::uint32_t n : chosen)
            if (lists[n].size() > c.m_max0) lists[n] = select(n, c.m_max0, lists[n]);
    }
};

template <class K>
void expect_same_as_model(const std::vector<typename K::item_type>& items, const HNSWConfig& config) {
    Model<K> model(items, config);
    HnswGraph<K> graph(items, K{}, config);
    // One scratch and one generator serve every insert, so reuse across inserts is exercised.
    SearchScratch scratch;
    IndexGenerator gen(1);
    for (std::uint32_t id = 0; id < items.size(); ++id) {
        model.insert(id);
        graph.insert(id, scratch, gen);
    }
    std::vector<std::uint32_t> list;
    for (std::uint32_t id = 0; id < items.size(); ++id) {
        graph.layers().neighbours(0, id, list);
        // The lists must match in order, not only as sets.
        ASSERT_EQ(list, model.lists[id]) << "node " << id;
    }
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t>> got, want;
    for (const Edge& e : graph.proximity_edges().collect())
        got.emplace_back(e.src, e.dst, std::bit_cast<std::uint32_t>(e.weight));
    for (const auto& [k, d] : model.edges) want.emplace_back(k.first, k.second, std::bit_cast<std::uint32_t>(d));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, want);
    // With every node on level 0, the entry stays at node 0, level 0, because an equal level never
    // moves it.
    EXPECT_EQ(graph.entry_point(), (EntryPoint{0, 0}));
}

// A named change applied to a default config.
struct Setting {
    const char* what;
    void (*apply)(HNSWConfig&);
};

const Setting kSettings[] = {
    {"defaults", [](HNSWConfig&) {}},
    {"small lists, tiny cache", [](HNSWConfig& c) { c.m = 4; c.m_max0 = 6; c.ef_construction = 12; c.cache_capacity = 40; c.cache_shards = 4; }},
    {"no cache, wide threshold", [](HNSWConfig& c) { c.cache_capacity = 0; c.proximity_threshold = 0.6f; c.m = 5; c.m_max0 = 8; c.ef_construction = 10; }},
    {"strict", [](HNSWConfig& c) { c.strict_ef = true; c.proximity_threshold = 0.6f; c.m = 5; c.m_max0 = 7; c.ef_construction = 8; }},
    {"nearest first", [](HNSWConfig& c) { c.use_heuristic = false; c.m = 3; c.m_max0 = 5; c.ef_construction = 6; }},
    {"extended, no refill", [](HNSWConfig& c) { c.extend_candidates = true; c.keep_pruned_connections = false; c.m = 4; c.m_max0 = 6; c.ef_construction = 10; }},
    {"threshold neighbourhood", [](HNSWConfig& c) { c.threshold_based_neighbourhood = true; c.proximity_threshold = 0.45f; c.m = 3; c.m_max0 = 6; c.ef_construction = 10; c.extend_candidates = true; }},
    {"edges off", [](HNSWConfig& c) { c.keep_all_edges = false; c.proximity_threshold = 0.6f; c.m = 4; c.m_max0 = 6; }},
    // Without a cache or edges to keep, selection measures ahead in blocks.
    {"no cache, no edges", [](HNSWConfig& c) { c.cache_capacity = 0; c.keep_all_edges = false; c.m = 5; c.m_max0 = 9; c.ef_construction = 24; }},
    {"no cache, no edges, threshold neighbourhood", [](HNSWConfig& c) { c.cache_capacity = 0; c.keep_all_edges = false; c.threshold_based_neighbourhood = true; c.proximity_threshold = 0.45f; c.m = 3; c.m_max0 = 6; c.ef_construction = 20; c.extend_candidates = true; }},
    {"no cache, no edges, no refill", [](HNSWConfig& c) { c.cache_capacity = 0; c.keep_all_edges = false; c.keep_pruned_connections = false; c.m = 7; c.m_max0 = 20; c.ef_construction = 40; }},
};

TEST(HnswReference, EngineMatchesThePlainModel) {
    std::mt19937_64 rng(2024);
    // L2 over points in the unit cube; Tanimoto over short fingerprints,
    // whose distances tie a lot.
    std::vector<Vector> points;
    for (int i = 0; i < 300; ++i) {
        std::vector<float> v(4);
        for (float& x : v) x = std::uniform_real_distribution<float>(0.0f, 1.0f)(rng);
        points.emplace_back(std::move(v));
    }
    const std::vector<BitFingerprint> prints = exact_test::random_bits(rng, 250, 24, 30);
    // Vectors measured many pairs at a time: a length that leaves a partial
    // block of eight, with NaN, infinities and signed zeros among the values.
    const std::vector<Vector> awkward = exact_test::random_vectors(rng, 120, 19, 19);
    const std::vector<Vector> wide = exact_test::random_vectors(rng, 120, 40, 40, false);
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(s.what);
        HNSWConfig config;
        // m_l = 0 draws level 0 for every node, matching the model's single layer. It is set
        // before each change and none of the settings alter it.
        config.m_l = 0.0;
        s.apply(config);
        expect_same_as_model<L2>(points, config);
        expect_same_as_model<TanimotoBit>(prints, config);
        expect_same_as_model<L1>(awkward, config);
        expect_same_as_model<Cosine>(wide, config);
        expect_same_as_model<L2>(awkward, config);
    }
}

}  // namespace
}  // namespace kovra
