// Python faces of EdgeStore and EdgeStoreIter, and the (src, dst, weight)
// triple every edge crosses the boundary as.
#pragma once

#include "core/edge.h"
#include "core/edge_store.h"
#include "frame/class_object.h"
#include "frame/convert.h"
#include "frame/extract.h"
#include "frame/stub_types.h"

namespace kovra::py {

template <>
struct PyClass<EdgeStore> {
    static constexpr const char* qualified_name = "kovra.core.EdgeStore";
    static const ClassSpec& spec();
};

template <>
struct PyClass<EdgeStoreIter> {
    static constexpr const char* qualified_name = "kovra.core.EdgeStoreIter";
    static const ClassSpec& spec();
};

// A tuple (int src, int dst, float weight); the weight is narrowed to 32 bits.
template <>
struct Extract<Edge> {
    using stub_type = stub::Tuple<stub::Int, stub::Int, stub::Float>;
    static PyResult<Edge> from(PyObject* o);
};

// The weight widens exactly.
template <>
struct ToPython<Edge> {
    using stub_type = stub::Tuple<stub::Int, stub::Int, stub::Float>;
    static PyResult<ObjectRef> convert(const Edge& edge) { return tuple_of(edge.src, edge.dst, edge.weight); }
};

}  // namespace kovra::py
