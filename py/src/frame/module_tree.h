// Building the module tree: submodules created once per process and attached
// to their parent, and the one step every addition ends in, which also
// appends the name to the module's __all__.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "frame/class_object.h"
#include "frame/py_error.h"

namespace kovra::py {

// A submodule: its definition, the interpreter that first created it and the
// cell that keeps the created object for the life of the process.
struct Submodule {
    PyModuleDef definition;
    std::atomic<std::int64_t> interpreter_claim{-1};
    std::atomic<PyObject*> cell{nullptr};
    std::mutex gate;
};

// A module definition's slots for an execution step: the step, and the
// declaration that the module keeps no state needing the interpreter lock.
#define KOVRA_MODULE_SLOTS(exec)                                                    \
    {{Py_mod_exec, reinterpret_cast<void*>(exec)},                                 \
     {Py_mod_gil, Py_MOD_GIL_NOT_USED},                                            \
     {0, nullptr}}

PyResult<void> add_module_member(PyObject* module, std::string_view name, PyObject* value);
PyResult<void> add_submodule(PyObject* parent, Submodule& submodule);
PyResult<void> add_module_function(PyObject* module, PyMethodDef* entry);

template <PackageClass T>
PyResult<void> add_class(PyObject* module) {
    PyResult<PyTypeObject*> type = try_get_type<T>();
    if (!type) return Unexpected{std::move(type).error()};
    return add_module_member(module, class_name<T>, reinterpret_cast<PyObject*>(*type));
}

// The guarded entry of an execution step.
int run_module_exec(PyObject* module, PyResult<void> (*step)(PyObject*)) noexcept;

}  // namespace kovra::py
