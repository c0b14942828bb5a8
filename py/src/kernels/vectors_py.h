// Python faces of the dense-vector kernels.
#pragma once

#include "frame/class_object.h"
#include "kernels/vectors.h"

namespace kovra::py {

// Each specialization gives one kernel its Python name in kovra.kernels.vectors; the spec() bodies
// are in vectors.cpp.
template <>
struct PyClass<Cosine> {
    static constexpr const char* qualified_name = "kovra.kernels.vectors.Cosine";
    static const ClassSpec& spec();
};
template <>
struct PyClass<L1> {
    static constexpr const char* qualified_name = "kovra.kernels.vectors.L1";
    static const ClassSpec& spec();
};
template <>
struct PyClass<L2> {
    static constexpr const char* qualified_name = "kovra.kernels.vectors.L2";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
