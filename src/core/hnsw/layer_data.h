// The stored form of one layer: plain owned lists, no locks, independent of
// the graph it was taken from. Layer 0 of a graph gives Dense rows (row i is
// node i's list); every upper layer gives Sparse entries (node, list), one
// per node present, empty lists included.
#pragma once

#include <cstdint>
#include <utility>
#include <variant>
#include <vector>

#include "core/hnsw/layers.h"

namespace kovra {

struct LayerData {
    using Dense = std::vector<std::vector<std::uint32_t>>;
    using Sparse = std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>>;

    // The alternative's index is the one stored in index files.
    std::variant<Dense, Sparse> lists;

    // A copy of the live layer, each list read under its own lock; sparse
    // entries in the map's iteration order (stable while the map does not
    // change, different between processes).
    static LayerData from_layer(const Layer& layer);

    // A live layer with fresh locks, dense rows with room for
    // `inline_capacity` ids in place. A sparse node listed twice keeps its
    // later list.
    Layer into_layer(std::uint32_t inline_capacity) &&;

    friend bool operator==(const LayerData&, const LayerData&) = default;
};

}  // namespace kovra
