// The seventeen settings of an HNSW index, as one plain value copied into
// every graph, index image and file. Field order is the order of the index
// file, of HNSWConfig.dict and of the Python class's attribute table.
#pragma once

#include <cstdint>
#include <string>

namespace kovra {

struct HNSWConfig {
    std::uint64_t m = 16;
    std::uint64_t m_max = 16;
    std::uint64_t m_max0 = 32;
    double m_l = 0.36;
    std::uint64_t ef_init = 1;
    std::uint64_t ef_construction = 64;
    bool extend_candidates = false;
    bool keep_pruned_connections = true;
    bool keep_all_edges = true;
    std::uint64_t cache_capacity = 2000000;
    std::uint64_t cache_shards = 64;
    float proximity_threshold = 0.0f;
    std::uint64_t n_threads = 0;
    bool shuffle = false;
    bool use_heuristic = true;
    bool strict_ef = false;
    bool threshold_based_neighbourhood = false;

    // "HNSWConfig(threshold=0, ef_c=64)"
    std::string summary() const;
    // Every field, nine lines: "HNSWConfig(", seven indented lines, ")".
    std::string describe() const;

    friend bool operator==(const HNSWConfig&, const HNSWConfig&) = default;
};

}  // namespace kovra
