// Python face of HNSWConfig: a read-only view of the seventeen settings.
#pragma once

#include "core/hnsw/hnsw_config.h"
#include "frame/class_object.h"

namespace kovra::py {

template <>
struct PyClass<HNSWConfig> {
    static constexpr const char* qualified_name = "kovra.core.HNSWConfig";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
