// An owned reference to a Python object, released on destruction.
#pragma once

#include <utility>

#include "frame/python.h"

namespace kovra::py {

class ObjectRef {
public:
    ObjectRef() = default;
    // Takes over a new reference (may be null).
    static ObjectRef steal(PyObject* object) { return ObjectRef(object); }
    // Adds a reference to a borrowed one.
    static ObjectRef borrow(PyObject* object) {
        Py_XINCREF(object);
        return ObjectRef(object);
    }

    ObjectRef(const ObjectRef& other) : object_(Py_XNewRef(other.object_)) {}
    ObjectRef(ObjectRef&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    ObjectRef& operator=(ObjectRef other) noexcept {
        std::swap(object_, other.object_);
        return *this;
    }
    ~ObjectRef() { Py_XDECREF(object_); }

    PyObject* get() const noexcept { return object_; }
    PyObject* release() noexcept { return std::exchange(object_, nullptr); }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    explicit ObjectRef(PyObject* object) : object_(object) {}
    PyObject* object_ = nullptr;
};

// Waits for a once-gate with the interpreter lock released, so the thread
// holding the gate can take the interpreter lock it may need.
template <typename Lock>
void lock_without_interpreter(Lock& gate) {
    PyThreadState* state = PyEval_SaveThread();
    try {
        gate.lock();
    } catch (...) {
        PyEval_RestoreThread(state);
        throw;
    }
    PyEval_RestoreThread(state);
}

}  // namespace kovra::py
