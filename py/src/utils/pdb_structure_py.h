// Python face of PdbStructure: an object holding one StructureHandle, and the
// conversion of Structure dataset items.
#pragma once

#include "frame/class_object.h"
#include "kernels/structure_handle.h"

namespace kovra::py {

template <>
struct PyClass<StructureHandle> {
    static constexpr const char* qualified_name = "kovra.utils.PdbStructure";
    static const ClassSpec& spec();
};

// The handle of a PdbStructure object, taken under a shared borrow: one more
// holder of the same record, nothing copied.
PyResult<StructureHandle> structure_handle_from_object(PyObject* object);

}  // namespace kovra::py
