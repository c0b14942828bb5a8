// How an index image becomes bytes. The streaming file writer and reader
// encode the same fields one by one with these descriptions, so a file
// written from a live graph and one written from its image are the same
// bytes.
#pragma once

#include "codec/shared_records.h"
#include "codec/wire.h"
#include "core/hnsw/hnsw_index.h"

template <>
struct kovra::codec::Describe<kovra::LayerData> {
    using wire = Record<LayerData, Field<&LayerData::lists, Enumeration<"LayerData", Sequence<Sequence<U32>>,
                                                                         Sequence<Pair<U32, Sequence<U32>>>>>>;
};

template <>
struct kovra::codec::Describe<kovra::EntryPoint> {
    using wire = Record<EntryPoint, Field<&EntryPoint::node>, Field<&EntryPoint::level, Usize>>;
};

template <>
struct kovra::codec::Describe<kovra::Edge> {
    using wire = Record<Edge, Field<&Edge::src>, Field<&Edge::dst>, Field<&Edge::weight>>;
};

namespace kovra::index_wire {

using codec::Usize;
using DatasetSize = Usize;
using LayerCount = Usize;
using Layers = codec::Sequence<LayerData, LayerCount>;
using EntryPointField = codec::Optional<EntryPoint, "EntryPoint">;
using MaxLayers = Usize;
using ProximityEdges = codec::Sequence<Edge>;

}  // namespace kovra::index_wire

template <>
struct kovra::codec::Describe<kovra::HNSWIndex> {
    using wire = Record<HNSWIndex,
                        Field<&HNSWIndex::version>,
                        Field<&HNSWIndex::dataset_size, index_wire::DatasetSize>,
                        Field<&HNSWIndex::layers, index_wire::Layers>,
                        Field<&HNSWIndex::entry_point, index_wire::EntryPointField>,
                        Field<&HNSWIndex::config>,
                        Field<&HNSWIndex::max_layers, index_wire::MaxLayers>,
                        Field<&HNSWIndex::proximity_edges, index_wire::ProximityEdges>,
                        Field<&HNSWIndex::is_built>>;
};
