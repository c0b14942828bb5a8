// Python face of Vector, and the conversions the dense-vector kernels use
// for their dataset items.
#pragma once

#include "frame/class_object.h"
#include "utils/vector.h"

namespace kovra::py {

template <>
struct PyClass<Vector> {
    static constexpr const char* qualified_name = "kovra.utils.Vector";
    static const ClassSpec& spec();
};

// A Vector, an object with `dtype` (through vector_from_numpy), or a
// sequence of floats; anything else is the generic conversion TypeError.
PyResult<Vector> vector_from_object(PyObject* object);

// A one-dimensional float32 array read in place, or any object through its
// `tolist`.
PyResult<Vector> vector_from_numpy(PyObject* object);

}  // namespace kovra::py
