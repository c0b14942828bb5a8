// The immutable undirected weighted graph that clustering works on, in
// compressed-sparse-row form: the row of node v is
// adjacency[offsets[v] .. offsets[v + 1]].
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "core/edge.h"
#include "core/leiden/in_weight_type.h"
#include "utils/error.h"

namespace kovra {

struct CsrNeighbor {
    std::uint32_t node_id;
    float weight;
};
static_assert(sizeof(CsrNeighbor) == 8 && alignof(CsrNeighbor) == 4);

struct Subgraph;

struct CsrGraph {
    std::vector<std::uint64_t> offsets;    // n + 1 entries, offsets[0] = 0
    std::vector<CsrNeighbor> adjacency;    // rows back to back in node order
    std::uint64_t n = 0;                   // node count
    float m = 0;                           // sum of converted weights, each edge once

    // Row of v in the order the edges were given. v >= n is an internal failure.
    std::span<const CsrNeighbor> neighbors(std::uint64_t v) const;

    // Sum of v's row weights in row order, starting from -0.0 (so an empty
    // row gives -0.0). v >= n is an internal failure.
    float strength(std::uint64_t v) const;

    // strength(v) for every node, in node order.
    std::vector<float> node_strengths() const;

    // Graph induced by `nodes`; see extract_subgraph.
    Result<Subgraph> subgraph(std::span<const std::uint64_t> nodes) const;
};

// Largest node count a graph can hold: neighbour ids are 32-bit.
inline constexpr std::uint64_t kMaxGraphNodeCount = std::uint64_t{1} << 32;

// The weight a graph edge carries for a raw edge weight, in 32-bit floats
// and without range checks (NaN stays NaN, -1 under Distance is +inf).
float convert_weight(float raw, INWeightType type);

// Every non-loop edge (s, d, w) is listed as (d, w') in row s and (s, w') in
// row d, a self-loop once in its row; rows keep the order of `edges`.
// Errors: n above kMaxGraphNodeCount (Value), arrays the machine refuses to
// allocate (Memory). An endpoint >= n is an internal failure.
Result<CsrGraph> build_csr_graph(std::uint64_t n, std::span<const Edge> edges, INWeightType type);

// node_strengths() as a free function.
std::vector<float> node_strengths(const CsrGraph& graph);

struct Subgraph {
    CsrGraph graph;
    // Old id -> new id, ascending by old id.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> mapping;
};

// Node nodes[p] becomes node p of the new graph; every edge with both ends
// kept is carried over once with its (already converted) weight.
// Errors: an id listed twice (Value). An id >= graph.n is an internal failure.
Result<Subgraph> extract_subgraph(const CsrGraph& graph, std::span<const std::uint64_t> nodes);

}  // namespace kovra
