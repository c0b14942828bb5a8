// Python faces of the alignment kernels, and the text their datasets and
// calls are made of.
#pragma once

#include <string>

#include "frame/class_object.h"
#include "frame/py_error.h"
#include "kernels/alignments/parasail/global.h"
#include "kernels/alignments/parasail/local.h"

namespace kovra::py {

template <>
struct PyClass<GlobalAligner> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.GlobalAligner";
    static const ClassSpec& spec();
};
template <>
struct PyClass<LocalAligner> {
    static constexpr const char* qualified_name = "kovra.kernels.alignments.LocalAligner";
    static const ClassSpec& spec();
};

// The UTF-8 bytes of a str (or subclass). Anything else is a TypeError naming
// str; a text too long for the alignment library is a ValueError.
PyResult<std::string> alignment_text_from_object(PyObject* object);

}  // namespace kovra::py
