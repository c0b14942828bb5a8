// Python faces of BitFingerprint and RealFingerprint, and the conversions the
// Tanimoto kernels use for their dataset items.
#pragma once

#include "frame/class_object.h"
#include "utils/fingerprints.h"

namespace kovra::py {

template <>
struct PyClass<BitFingerprint> {
    static constexpr const char* qualified_name = "kovra.utils.BitFingerprint";
    static const ClassSpec& spec();
};
template <>
struct PyClass<RealFingerprint> {
    static constexpr const char* qualified_name = "kovra.utils.RealFingerprint";
    static const ClassSpec& spec();
};

// An RDKit ExplicitBitVect (or anything with GetNumBits and GetOnBits).
PyResult<BitFingerprint> bit_fingerprint_from_rdkit(PyObject* object);
// A one-dimensional uint8 or bool array read in place, or anything through
// its `tolist`.
PyResult<BitFingerprint> bit_fingerprint_from_numpy(PyObject* object);
// A BitFingerprint, an RDKit bit vector, an array or a sequence of bools;
// anything else is the generic conversion TypeError.
PyResult<BitFingerprint> bit_fingerprint_from_object(PyObject* object);

// An RDKit count vector (anything with GetLength and GetNonzeroElements).
PyResult<RealFingerprint> real_fingerprint_from_rdkit(PyObject* object);
// Anything through its `tolist`.
PyResult<RealFingerprint> real_fingerprint_from_numpy(PyObject* object);
// A RealFingerprint, an RDKit count vector, an array or a sequence of floats;
// anything else is the generic conversion TypeError.
PyResult<RealFingerprint> real_fingerprint_from_object(PyObject* object);

}  // namespace kovra::py
