/*
 * Builds an undirected compressed-row graph from an edge list, turning each raw weight into a
 * similarity, and extracts induced subgraphs with renumbered nodes. Building counts each edge into
 * the rows of both ends (a self-loop once), turns the counts into row starts by a prefix sum and
 * fills the rows with per-node cursors. Subgraph extraction sorts the requested ids, maps the kept
 * edges to new ids and rebuilds through the same builder. Allocation failure becomes a memory
 * error, and out-of-range ids are internal failures.
 */
#include "core/leiden/csr_graph.h"

#include <algorithm>
#include <new>
#include <source_location>
#include <string>

#include "utils/internal_failure.h"

namespace kovra {

namespace {

[[noreturn]] void node_out_of_range(std::uint64_t v, std::uint64_t n,
                                    std::source_location where = std::source_location::current()) {
    internal_failure("node id " + std::to_string(v) + " out of range for a graph of " + std::to_string(n) +
                         " nodes",
                     where);
}

}  // namespace

// A distance d becomes 1 / (d + 1): d = 0 gives 1 and d = 3 gives 0.25. The complement turns a
// similarity of 0.8 into 0.2.
float convert_weight(float raw, INWeightType type) {
    switch (type) {
        case INWeightType::Similarity:
            return raw;
        case INWeightType::Distance:
            return 1.0f / (raw + 1.0f);
        case INWeightType::SimilarityComplement:
            return 1.0f - raw;
        case INWeightType::Unweighted:
            return 1.0f;
    }
    // Reached only for a value outside the four enumerators.
    internal_failure("unknown weight type " + std::to_string(static_cast<unsigned>(type)));
}

Result<CsrGraph> build_csr_graph(std::uint64_t n, std::span<const Edge> edges, INWeightType type) {
    // Refused before n + 1 is formed or anything is allocated.
    if (n > kMaxGraphNodeCount)
        return value_error("node count " + std::to_string(n) + " exceeds the largest graph of " +
                           std::to_string(kMaxGraphNodeCount) + " nodes");

    CsrGraph graph;
    graph.n = n;
    // m is the total converted weight with each edge counted once. It starts from -0.0f, the
    // additive identity, so a sum over no edges stays -0.0.
    float m = -0.0f;
    for (const Edge& e : edges) {
        // Every id is checked before anything is allocated.
        if (e.src >= n) node_out_of_range(e.src, n);
        if (e.dst >= n) node_out_of_range(e.dst, n);
        m += convert_weight(e.weight, type);
    }
    graph.m = m;

    try {
        // offsets[v + 1] first counts row v, and after the prefix sum offsets[v] is where row v
        // begins. For edges (0,1) and (1,1) with n = 2, the counts are [0,1,2] and the starts
        // [0,1,3]: row 0 holds 1, and row 1 holds 0 and its loop.
        graph.offsets.assign(n + 1, 0);
        for (const Edge& e : edges) {
            ++graph.offsets[e.src + 1];
            if (e.dst != e.src) ++graph.offsets[e.dst + 1];
        }
        for (std::uint64_t i = 1; i <= n; ++i) graph.offsets[i] += graph.offsets[i - 1];

        graph.adjacency.resize(graph.offsets[n]);
        // One write cursor per row, starting at that row's first slot.
        std::vector<std::uint64_t> cursor(graph.offsets.begin(), graph.offsets.end() - 1);
        for (const Edge& e : edges) {
            const float w = convert_weight(e.weight, type);
            graph.adjacency[cursor[e.src]++] = CsrNeighbor{e.dst, w};
            // A loop is stored once, matching the single count it got above.
            if (e.dst != e.src) graph.adjacency[cursor[e.dst]++] = CsrNeighbor{e.src, w};
        }
    } catch (const std::bad_alloc&) {
        return memory_error("cannot allocate a graph of " + std::to_string(n) + " nodes and " +
                            std::to_string(edges.size()) + " edges");
    }
    return graph;
}

std::span<const CsrNeighbor> CsrGraph::neighbors(std::uint64_t v) const {
    // Out-of-range ids fail before offsets[v + 1] is read.
    if (v >= n) node_out_of_range(v, n);
    return std::span<const CsrNeighbor>(adjacency).subspan(offsets[v], offsets[v + 1] - offsets[v]);
}

float CsrGraph::strength(std::uint64_t v) const {
    float sum = -0.0f;
    for (const CsrNeighbor& x : neighbors(v)) sum += x.weight;
    return sum;
}

std::vector<float> CsrGraph::node_strengths() const {
    std::vector<float> out(n);
    for (std::uint64_t v = 0; v < n; ++v) out[v] = strength(v);
    return out;
}

std::vector<float> node_strengths(const CsrGraph& graph) { return graph.node_strengths(); }

Result<Subgraph> CsrGraph::subgraph(std::span<const std::uint64_t> nodes) const {
    return extract_subgraph(*this, nodes);
}

Result<Subgraph> extract_subgraph(const CsrGraph& graph, std::span<const std::uint64_t> nodes) {
    using Pair = std::pair<std::uint64_t, std::uint64_t>;
    Subgraph out;
    std::vector<Edge> kept;
    try {
        // Pairs of (old id, position in nodes); the stable sort by old id leaves each new id equal
        // to the id's position in nodes.
        out.mapping.reserve(nodes.size());
        for (std::uint64_t p = 0; p < nodes.size(); ++p) out.mapping.emplace_back(nodes[p], p);
        std::stable_sort(out.mapping.begin(), out.mapping.end(),
                         [](const Pair& a, const Pair& b) { return a.first < b.first; });
        // A repeated id would have two new ids for one node; the new ids
        // would then no longer be 0 .. n'-1.
        const auto dup = std::adjacent_find(out.mapping.begin(), out.mapping.end(),
                                            [](const Pair& a, const Pair& b) { return a.first == b.first; });
        if (dup != out.mapping.end())
            return value_error("subgraph nodes list the id " + std::to_string(dup->first) + " more than once");

        // Binary search over the sorted pairs; null when the neighbour is not in the subgraph.
        auto new_id = [&](std::uint64_t old) -> const Pair* {
            auto it = std::lower_bound(out.mapping.begin(), out.mapping.end(), old,
                                       [](const Pair& a, std::uint64_t id) { return a.first < id; });
            return it != out.mapping.end() && it->first == old ? &*it : nullptr;
        };
        // Each kept edge is taken from the row of its smaller end, a loop once.
        for (const Pair& entry : out.mapping) {
            const std::uint64_t u = entry.first;
            if (u >= graph.n) node_out_of_range(u, graph.n);
            for (const CsrNeighbor& x : graph.neighbors(u)) {
                // Skipping the larger end's row keeps an edge whose two ends are both in the
                // subgraph from being emitted twice.
                if (x.node_id < u) continue;
                if (const Pair* other = new_id(x.node_id))
                    kept.push_back(Edge{static_cast<std::uint32_t>(entry.second),
                                        static_cast<std::uint32_t>(other->second), x.weight});
            }
        }
    } catch (const std::bad_alloc&) {
        return memory_error("cannot allocate a subgraph of " + std::to_string(nodes.size()) + " nodes");
    }
    // The weights are already converted, so Similarity passes them through unchanged.
    auto built = build_csr_graph(out.mapping.size(), kept, INWeightType::Similarity);
    // A build failure is passed on as this call's error.
    if (!built) return Unexpected{std::move(built).error()};
    out.graph = std::move(built).value();
    return out;
}

}  // namespace kovra
