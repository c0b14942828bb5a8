#include "kernels/dataset_py.h"

#include "utils/fingerprints_py.h"
#include "utils/pdb_structure_py.h"
#include "utils/sw_sequence_py.h"
#include "utils/vector_py.h"

namespace kovra::py {

PyResult<std::uint64_t> dataset_length(PyObject* data) {
    Py_ssize_t n = PyObject_Length(data);
    if (n < 0) return fetch_error();
    return static_cast<std::uint64_t>(n);
}

std::uint64_t announced_length(PyObject* data) {
    Py_ssize_t n = PyObject_Length(data);
    if (n >= 0) return static_cast<std::uint64_t>(n);
    PyErr_Clear();
    n = PyObject_LengthHint(data, 0);
    if (n >= 0) return static_cast<std::uint64_t>(n);
    PyErr_WriteUnraisable(data);
    return 0;
}

PyResult<std::string> item_from_object(PyObject* object, const std::string*) {
    return alignment_text_from_object(object);
}

PyResult<Vector> item_from_object(PyObject* object, const Vector*) { return vector_from_object(object); }

PyResult<BitFingerprint> item_from_object(PyObject* object, const BitFingerprint*) {
    return bit_fingerprint_from_object(object);
}

PyResult<RealFingerprint> item_from_object(PyObject* object, const RealFingerprint*) {
    return real_fingerprint_from_object(object);
}

PyResult<SWSequence> item_from_object(PyObject* object, const SWSequence*) { return sw_sequence_from_object(object); }

PyResult<StructureHandle> item_from_object(PyObject* object, const StructureHandle*) {
    return structure_handle_from_object(object);
}

}  // namespace kovra::py
