/*
 * Implements the attribute probe and the by-name method calls: each turns a failed CPython call
 * into a PyResult error taken from the pending exception by fetch_error.
 */
#include "utils/conversion_py.h"

namespace kovra::py {

PyResult<bool> has_attribute(PyObject* object, const char* name) {
    PyObject* value = nullptr;
    // GetOptionalAttrString returns 1 with a new reference, 0 with no exception when the attribute
    // is missing, and -1 on any other error; the value is only probed, so it is dropped at once.
    int found = PyObject_GetOptionalAttrString(object, name, &value);
    Py_XDECREF(value);
    if (found < 0) return fetch_error();
    return found == 1;
}

PyResult<ObjectRef> call_method(PyObject* object, const char* name) {
    ObjectRef method_name = ObjectRef::steal(PyUnicode_FromString(name));
    if (!method_name) return fetch_error();
    ObjectRef result = ObjectRef::steal(PyObject_CallMethodNoArgs(object, method_name.get()));
    if (!result) return fetch_error();
    return result;
}

PyResult<ObjectRef> call_method(PyObject* object, const char* name, PyObject* argument) {
    ObjectRef method_name = ObjectRef::steal(PyUnicode_FromString(name));
    if (!method_name) return fetch_error();
    ObjectRef result = ObjectRef::steal(PyObject_CallMethodOneArg(object, method_name.get(), argument));
    if (!result) return fetch_error();
    return result;
}

}  // namespace kovra::py
