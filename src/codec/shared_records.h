// Descriptions of the records that more than one file format stores.
#pragma once

#include "codec/wire.h"
#include "core/hnsw/hnsw_config.h"
#include "utils/package_version.h"

// The version stamp: major, minor, patch, each a u16.
template <>
struct kovra::codec::Describe<kovra::PackageVersion> {
    using wire = Record<PackageVersion, Field<&PackageVersion::major>, Field<&PackageVersion::minor>,
                        Field<&PackageVersion::patch>>;
};

// The seventeen settings in declaration order; the counts are sizes.
template <>
struct kovra::codec::Describe<kovra::HNSWConfig> {
    using wire = Record<HNSWConfig,
                        Field<&HNSWConfig::m, Usize>,
                        Field<&HNSWConfig::m_max, Usize>,
                        Field<&HNSWConfig::m_max0, Usize>,
                        Field<&HNSWConfig::m_l>,
                        Field<&HNSWConfig::ef_init, Usize>,
                        Field<&HNSWConfig::ef_construction, Usize>,
                        Field<&HNSWConfig::extend_candidates>,
                        Field<&HNSWConfig::keep_pruned_connections>,
                        Field<&HNSWConfig::keep_all_edges>,
                        Field<&HNSWConfig::cache_capacity, Usize>,
                        Field<&HNSWConfig::cache_shards, Usize>,
                        Field<&HNSWConfig::proximity_threshold>,
                        Field<&HNSWConfig::n_threads, Usize>,
                        Field<&HNSWConfig::shuffle>,
                        Field<&HNSWConfig::use_heuristic>,
                        Field<&HNSWConfig::strict_ef>,
                        Field<&HNSWConfig::threshold_based_neighbourhood>>;
};
