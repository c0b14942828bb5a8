// HnswGraph: the snapshot into an index image.
#pragma once

#include "core/hnsw/graph_image.h"

namespace kovra {

template <Kernel K>
HNSWIndex HnswGraph<K>::to_index() const {
    return snapshot_index(graph_image(*this));
}

}  // namespace kovra
