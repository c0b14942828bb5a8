// Python face of HNSWIndex: a read-only image of an index graph, saved to
// and loaded from index files.
#pragma once

#include "core/hnsw/hnsw_index.h"
#include "frame/class_object.h"

namespace kovra::py {

template <>
struct PyClass<HNSWIndex> {
    static constexpr const char* qualified_name = "kovra.core.HNSWIndex";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
