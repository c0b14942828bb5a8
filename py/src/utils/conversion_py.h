// Small helpers shared by the conversions of Python objects into items:
// attribute probes and calls of methods by name.
#pragma once

#include "frame/object_ref.h"
#include "frame/py_error.h"

namespace kovra::py {

// Whether `object` has the attribute: an AttributeError from the lookup
// means no, any other exception is passed on.
PyResult<bool> has_attribute(PyObject* object, const char* name);

// object.name() and object.name(argument).
PyResult<ObjectRef> call_method(PyObject* object, const char* name);
PyResult<ObjectRef> call_method(PyObject* object, const char* name, PyObject* argument);

// object.tolist(); exceptions of the lookup and the call pass unchanged.
inline PyResult<ObjectRef> call_tolist(PyObject* object) { return call_method(object, "tolist"); }

}  // namespace kovra::py
