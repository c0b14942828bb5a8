// A Python exception waiting to be raised. Engine errors stay lazy (class and
// text) until they reach the interpreter; errors the interpreter raised are
// kept as the exception object.
#pragma once

#include <string>
#include <string_view>

#include "frame/object_ref.h"
#include "utils/error.h"
#include "utils/expected.h"

namespace kovra::py {

class PyErr {
public:
    PyErr() = default;
    // `type` is one of the interpreter's static exception classes.
    PyErr(PyObject* type, std::string message) : type_(type), message_(std::move(message)) {}
    // The engine error's family decides the class.
    PyErr(const Error& error);  // NOLINT: engine errors convert implicitly

    // Takes the interpreter's current exception. An `InternalFailure` raised
    // by a nested call of the package resumes here as an internal failure.
    static PyErr fetch();

    // Sets this error as the interpreter's current exception.
    void restore() &&;
    // The exception object itself (made now when lazy).
    ObjectRef to_exception() &&;

    // The class of the exception, borrowed.
    PyObject* type() const;
    // str() of the exception.
    std::string text() const;
    // The exception's __cause__, or null.
    ObjectRef cause() const;

private:
    PyObject* type_ = nullptr;
    std::string message_;
    ObjectRef raised_;
};

template <typename T>
using PyResult = Expected<T, PyErr>;

inline Unexpected<PyErr> raise(PyObject* type, std::string message) {
    return {PyErr(type, std::move(message))};
}
inline Unexpected<PyErr> fetch_error() { return {PyErr::fetch()}; }

// A new `type` exception whose __cause__ is `cause`.
PyErr chained(PyObject* type, std::string message, PyErr cause);

// The type-check wording: "'list' object is not an instance of 'EdgeStore'",
// "'None' is not an instance of 'EdgeStore'".
std::string not_an_instance_message(PyObject* object, std::string_view target);
Unexpected<PyErr> not_an_instance(PyObject* object, std::string_view target);

// Qualified name of an object's type, or "<failed to extract type name>".
std::string type_qualname(PyObject* object);

// Decodes engine text; bytes that are not UTF-8 are replaced.
ObjectRef text_to_str(std::string_view text);

}  // namespace kovra::py
