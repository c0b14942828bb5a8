// Python face of HNSWConfig: a read-only view of the seventeen settings.
#pragma once

#include <cstdint>

#include "core/hnsw/hnsw_config.h"
#include "frame/class_object.h"

namespace kovra::py {

template <>
struct PyClass<HNSWConfig> {
    static constexpr const char* qualified_name = "kovra.core.HNSWConfig";
    static const ClassSpec& spec();
};

// The value from the seventeen settings in the order the constructors of
// HNSWConfig and HNSWState take them (the threshold and ef_construction
// first); the value keeps the order of the index file.
HNSWConfig hnsw_config_from_arguments(float proximity_threshold, std::uint64_t ef_construction, std::uint64_t m,
                                      std::uint64_t m_max, std::uint64_t m_max0, double m_l, std::uint64_t ef_init,
                                      bool extend_candidates, bool keep_pruned_connections, bool keep_all_edges,
                                      std::uint64_t cache_capacity, std::uint64_t cache_shards,
                                      std::uint64_t n_threads, bool shuffle, bool use_heuristic, bool strict_ef,
                                      bool threshold_based_neighbourhood);

}  // namespace kovra::py
