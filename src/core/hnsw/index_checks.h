// Structural checks of a stored index, made before a graph is built from
// it: every file this system writes passes them, while a damaged or forged
// one would make the graph index past its own arrays. Each check returns
// the refusal's text, naming what is wrong, or nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "core/edge.h"
#include "core/hnsw/entry_point.h"
#include "core/hnsw/layer_data.h"

namespace kovra {

// Sparse entries name nodes below the dataset size (what an image needs to
// be shown as one row per node).
std::optional<std::string> check_sparse_nodes(const LayerData& layer, std::uint64_t layer_index,
                                              std::uint64_t dataset_size);

// Layer 0 dense with one row per item, upper layers sparse, every node and
// neighbour id below the dataset size.
std::optional<std::string> check_graph_layer(const LayerData& layer, std::uint64_t layer_index,
                                             std::uint64_t dataset_size);

// No more layers than an index can have (at least one), and as many as
// max_layers says.
std::optional<std::string> check_layer_count(std::uint64_t layer_count);
std::optional<std::string> check_max_layers(std::uint64_t max_layers, std::uint64_t layer_count);

// The entry node below the dataset size, its level below the layer count.
std::optional<std::string> check_entry_point(const std::optional<EntryPoint>& entry, std::uint64_t dataset_size,
                                             std::uint64_t layer_count);

// Both ends of every edge below the dataset size.
std::optional<std::string> check_proximity_edges(std::span<const Edge> edges, std::uint64_t dataset_size);

}  // namespace kovra
