/*
 * Creates the InternalFailure exception class on first need and shares one class per process
 * through an atomic pointer. raise_internal_failure builds the class if needed and sets it with a
 * message decoded as UTF-8. internal_failure_class_if_created lets a caller test for the class
 * without creating it.
 */
#include "frame/internal_failure_exception.h"

#include <atomic>

namespace kovra::py {
namespace {

std::atomic<PyObject*> failure_class{nullptr};

constexpr const char* failure_doc =
    "Raised when the native code of kovra fails an internal check.\n\n"
    "Like SystemExit, it derives from BaseException rather than Exception, so\n"
    "that it normally propagates to the top and ends the interpreter.";

}  // namespace

PyObject* internal_failure_class() {
    if (PyObject* existing = failure_class.load()) return existing;
    PyObject* made = PyErr_NewExceptionWithDoc("kovra.InternalFailure", failure_doc, PyExc_BaseException, nullptr);
    if (!made) return nullptr;
    PyObject* expected = nullptr;
    // When two threads race to create the class, the loser drops its own class and returns the
    // stored one, so callers see a single class object.
    if (!failure_class.compare_exchange_strong(expected, made)) {
        Py_DECREF(made);
        return expected;
    }
    return made;  // kept for the life of the process
}

PyObject* internal_failure_class_if_created() { return failure_class.load(); }

void raise_internal_failure(const std::string& message) {
    PyObject* cls = internal_failure_class();
    if (!cls) return;
    PyObject* text = PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace");
    if (!text) return;
    PyErr_SetObject(cls, text);
    Py_DECREF(text);
}

}  // namespace kovra::py
