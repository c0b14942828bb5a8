/*
 * Implements PyErr, which holds either a class and message not yet raised or an exception object
 * the interpreter raised. fetch takes the current exception and sends a re-entered InternalFailure
 * on as an internal failure. restore and to_exception hand an error back to the interpreter, and
 * chained builds a __cause__ chain through them. The helpers below produce type names, TypeError
 * wording and UTF-8 strings, and clear their own failures.
 */
#include "frame/py_error.h"

#include "frame/internal_failure_exception.h"
#include "utils/internal_failure.h"

namespace kovra::py {
namespace {

PyObject* exception_class_of(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Value: return PyExc_ValueError;
        case ErrorKind::Index: return PyExc_IndexError;
        case ErrorKind::IO: return PyExc_OSError;
        case ErrorKind::Runtime: return PyExc_RuntimeError;
        case ErrorKind::Type: return PyExc_TypeError;
        case ErrorKind::Overflow: return PyExc_OverflowError;
        case ErrorKind::Memory: return PyExc_MemoryError;
    }
    // Reached only for a value outside the listed kinds, which then raises as SystemError.
    return PyExc_SystemError;
}

// Any failure of str() or of the UTF-8 conversion is cleared and replaced by fixed text, so
// building a message leaves no exception set.
std::string str_of(PyObject* object) {
    ObjectRef text = ObjectRef::steal(PyObject_Str(object));
    if (!text) {
        PyErr_Clear();
        return "<exception str() failed>";
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(text.get(), &size);
    if (!utf8) {
        PyErr_Clear();
        return "<exception str() failed>";
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

}  // namespace

PyErr::PyErr(const Error& error) : type_(exception_class_of(error.kind)), message_(error.message) {}

PyErr PyErr::fetch() {
    PyObject* raised = PyErr_GetRaisedException();
    // With no exception pending, fetch still returns a SystemError rather than an empty PyErr.
    if (!raised)
        return PyErr(PyExc_SystemError, "attempted to fetch exception but none was set");
    PyErr error;
    error.raised_ = ObjectRef::steal(raised);
    PyObject* failure = internal_failure_class_if_created();
    if (failure && PyObject_TypeCheck(raised, reinterpret_cast<PyTypeObject*>(failure))) {
        // A nested call of the package failed a check and the failure came
        // back through Python code: it goes on as the same internal failure.
        std::string message;
        PyObject* args = PyException_GetArgs(raised);
        // When the exception has exactly one str argument, that argument is the message; with none
        // or several arguments, str() of the whole exception is used.
        if (args && PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 1 &&
            PyUnicode_Check(PyTuple_GET_ITEM(args, 0))) {
            message = str_of(PyTuple_GET_ITEM(args, 0));
        } else {
            message = str_of(raised);
        }
        Py_XDECREF(args);
        PySys_WriteStderr("kovra: resuming an internal failure raised inside Python code the package called:\n");
        PyErr_DisplayException(raised);
        resume_internal_failure(std::move(message));
    }
    return error;
}

void PyErr::restore() && {
    if (raised_) {
        // The reference passes to the interpreter, so this PyErr keeps nothing.
        PyErr_SetRaisedException(raised_.release());
        return;
    }
    ObjectRef text = text_to_str(message_);
    if (!text) return;  // the interpreter's error is set
    // A default-constructed PyErr has no class and raises SystemError with an empty message.
    PyErr_SetObject(type_ ? type_ : PyExc_SystemError, text.get());
}

ObjectRef PyErr::to_exception() && {
    std::move(*this).restore();
    return ObjectRef::steal(PyErr_GetRaisedException());
}

PyObject* PyErr::type() const {
    if (raised_) return reinterpret_cast<PyObject*>(Py_TYPE(raised_.get()));
    return type_;
}

std::string PyErr::text() const {
    if (raised_) return str_of(raised_.get());
    return message_;
}

ObjectRef PyErr::cause() const {
    if (!raised_) return {};
    return ObjectRef::steal(PyException_GetCause(raised_.get()));
}

// Both errors become objects, the cause is attached as __cause__, and the result is set and
// fetched back, so the returned PyErr holds a raised exception. If making the outer exception
// fails, that failure is returned instead.
PyErr chained(PyObject* type, std::string message, PyErr cause) {
    ObjectRef cause_object = std::move(cause).to_exception();
    PyErr outer(type, std::move(message));
    ObjectRef exception = std::move(outer).to_exception();
    if (!exception) return PyErr::fetch();
    // PyException_SetCause takes over the reference, hence release.
    if (cause_object) PyException_SetCause(exception.get(), cause_object.release());
    PyErr_SetRaisedException(exception.release());
    return PyErr::fetch();
}

std::string type_qualname(PyObject* object) {
    ObjectRef name = ObjectRef::steal(PyType_GetQualName(Py_TYPE(object)));
    if (!name) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (!utf8) {
        PyErr_Clear();
        return "<failed to extract type name>";
    }
    return std::string(utf8, static_cast<std::size_t>(size));
}

std::string not_an_instance_message(PyObject* object, std::string_view target) {
    if (object == Py_None) return "'None' is not an instance of '" + std::string(target) + "'";
    return "'" + type_qualname(object) + "' object is not an instance of '" + std::string(target) + "'";
}

Unexpected<PyErr> not_an_instance(PyObject* object, std::string_view target) {
    return raise(PyExc_TypeError, not_an_instance_message(object, target));
}

ObjectRef text_to_str(std::string_view text) {
    return ObjectRef::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace"));
}

}  // namespace kovra::py
