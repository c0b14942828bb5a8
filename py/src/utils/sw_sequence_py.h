// Python faces of SWSequence and SWWord, and the conversion of ProtSpam
// dataset items.
#pragma once

#include "frame/class_object.h"
#include "utils/sw_sequence.h"

namespace kovra::py {

template <>
struct PyClass<SWSequence> {
    static constexpr const char* qualified_name = "kovra.utils.SWSequence";
    static const ClassSpec& spec();
};
template <>
struct PyClass<SWWord> {
    static constexpr const char* qualified_name = "kovra.utils.SWWord";
    static const ClassSpec& spec();
};

// A deep copy of an SWSequence object's value, taken under a shared borrow.
PyResult<SWSequence> sw_sequence_from_object(PyObject* object);

}  // namespace kovra::py
