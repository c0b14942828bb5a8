// Python faces of the Tanimoto kernels.
#pragma once

#include "frame/class_object.h"
#include "kernels/tanimoto.h"

namespace kovra::py {

// Gives TanimotoBit its Python name in kovra.kernels.molecules; spec() is defined in tanimoto.cpp.
template <>
struct PyClass<TanimotoBit> {
    static constexpr const char* qualified_name = "kovra.kernels.molecules.TanimotoBit";
    static const ClassSpec& spec();
};
// The same for TanimotoReal.
template <>
struct PyClass<TanimotoReal> {
    static constexpr const char* qualified_name = "kovra.kernels.molecules.TanimotoReal";
    static const ClassSpec& spec();
};

}  // namespace kovra::py
