/*
 * Labels graph components by merging the two ends of every edge in a union-find forest, then
 * numbering the roots in order of their lowest node. largest_cluster counts a labelling by sorting
 * it and scanning runs of equal labels.
 */
#include "core/connected_components.h"

#include <algorithm>
#include <limits>

#include "utils/internal_failure.h"

namespace kovra {

namespace {

// Disjoint-set forest: union by rank, path splitting on find.
class UnionFind {
public:
    explicit UnionFind(std::uint64_t n) : parents_(n), ranks_(n, 0) {
        for (std::uint64_t i = 0; i < n; ++i) parents_[i] = i;
    }

    std::uint64_t find(std::uint64_t x) {
        check(x < parents_.size(), "union-find node out of range");
        while (parents_[x] != x) {
            const std::uint64_t next = parents_[x];
            // Path splitting: each node on the way points to its grandparent, so later finds walk
            // shorter paths.
            parents_[x] = parents_[next];
            x = next;
        }
        return x;
    }

    // Root without touching the forest.
    std::uint64_t root(std::uint64_t x) const {
        while (parents_[x] != x) x = parents_[x];
        return x;
    }

    void unite(std::uint64_t x, std::uint64_t y) {
        const std::uint64_t a = find(x);
        const std::uint64_t b = find(y);
        if (a == b) return;
        // With equal ranks b joins a and a's rank grows. Otherwise the lower-ranked root joins the
        // higher one, so ranks grow only logarithmically.
        if (ranks_[a] == ranks_[b]) {
            parents_[b] = a;
            ++ranks_[a];
        } else if (ranks_[a] < ranks_[b]) {
            parents_[a] = b;
        } else {
            parents_[b] = a;
        }
    }

    std::uint64_t size() const { return parents_.size(); }

private:
    std::vector<std::uint64_t> parents_;
    std::vector<std::uint8_t> ranks_;  // at most log2(n) <= 32
};

}  // namespace

std::vector<std::uint64_t> find_components(const CsrGraph& graph) {
    UnionFind forest(graph.n);
    // Self-loops are skipped. An edge listed in both directions finds its ends already merged on
    // the second visit.
    for (std::uint64_t i = 0; i < graph.n; ++i)
        for (const CsrNeighbor& x : graph.neighbors(i))
            if (x.node_id != i) forest.unite(i, x.node_id);

    // A root's label is decided when its lowest node is met.
    constexpr std::uint64_t kUnset = std::numeric_limits<std::uint64_t>::max();
    std::vector<std::uint64_t> root_label(graph.n, kUnset);
    std::vector<std::uint64_t> labels(graph.n);
    std::uint64_t next = 0;
    for (std::uint64_t v = 0; v < graph.n; ++v) {
        // root() reads the finished forest without compressing it.
        std::uint64_t& label = root_label[forest.root(v)];
        // Example: four nodes with one edge 1-3. Node 0 gets label 0, node 1 gets 1 and node 2
        // gets 2. Node 3 shares node 1's root and reuses label 1.
        if (label == kUnset) label = next++;
        labels[v] = label;
    }
    return labels;
}

LargestCluster largest_cluster(std::span<const std::uint64_t> labels) {
    if (labels.empty()) return {};
    // Sorted counting instead of a hash table keeps ties independent of the
    // table's visiting order.
    std::vector<std::uint64_t> sorted(labels.begin(), labels.end());
    std::sort(sorted.begin(), sorted.end());
    LargestCluster best;
    for (std::size_t i = 0; i < sorted.size();) {
        std::size_t j = i;
        while (j < sorted.size() && sorted[j] == sorted[i]) ++j;
        // Using >= lets a later, larger label with an equal count win. For labels {2,0,2,0}, the
        // sorted runs are 0,0 then 2,2, so the result is {2, 2}.
        if (j - i >= best.size) best = {sorted[i], j - i};
        i = j;
    }
    return best;
}

}  // namespace kovra
