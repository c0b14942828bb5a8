/*
 * Builds the module tree. A submodule is made once per process from its definition and a namespace
 * spec, kept in its Submodule cell, and attached to a parent under the last segment of its dotted
 * name. Every attachment, whether a submodule, a class or a function, ends in add_module_member.
 * That call appends the name to the module's __all__ list, creating the list when absent, before
 * setting the attribute. run_module_exec wraps an execution step so that a failure becomes the -1
 * a module exec slot returns.
 */
#include "frame/module_tree.h"

#include <string>

#include "frame/entry.h"

namespace kovra::py {
namespace {

// Looked up once per process; a failed lookup is retried by the next import.
PyObject* simple_namespace_class() {
    static std::atomic<PyObject*> cls{nullptr};
    if (PyObject* known = cls.load()) return known;
    ObjectRef types = ObjectRef::steal(PyImport_ImportModule("types"));
    if (!types) return nullptr;
    PyObject* found = PyObject_GetAttrString(types.get(), "SimpleNamespace");
    if (!found) return nullptr;
    PyObject* expected = nullptr;
    // The cell's reference is never released; a lookup that loses the race drops its extra
    // reference and returns the stored class.
    if (!cls.compare_exchange_strong(expected, found)) {
        Py_DECREF(found);
        return expected;
    }
    return found;
}

// A SimpleNamespace holding only `name` serves as the spec, since PyModule_FromDefAndSpec reads
// the module name from the spec's name attribute; the definition's exec slots then run on the new
// module.
PyResult<ObjectRef> create_and_execute(Submodule& submodule) {
    PyObject* cls = simple_namespace_class();
    if (!cls) return fetch_error();
    ObjectRef kwargs = ObjectRef::steal(PyDict_New());
    if (!kwargs) return fetch_error();
    ObjectRef name = ObjectRef::steal(PyUnicode_FromString(submodule.definition.m_name));
    if (!name || PyDict_SetItemString(kwargs.get(), "name", name.get()) < 0) return fetch_error();
    ObjectRef no_args = ObjectRef::steal(PyTuple_New(0));
    if (!no_args) return fetch_error();
    ObjectRef spec = ObjectRef::steal(PyObject_Call(cls, no_args.get(), kwargs.get()));
    if (!spec) return fetch_error();

    ObjectRef module = ObjectRef::steal(PyModule_FromDefAndSpec(&submodule.definition, spec.get()));
    if (!module) return fetch_error();
    if (PyModule_ExecDef(module.get(), &submodule.definition) < 0) return fetch_error();
    return module;
}

}  // namespace

PyResult<void> add_module_member(PyObject* module, std::string_view name, PyObject* value) {
    ObjectRef name_object = text_to_str(name);
    if (!name_object) return fetch_error();
    PyObject* all = nullptr;
    // A missing __all__ is not an error: the call returns 0 and leaves `all` null, so a new empty
    // list is set on the module.
    if (PyObject_GetOptionalAttrString(module, "__all__", &all) < 0) return fetch_error();
    ObjectRef all_ref = ObjectRef::steal(all);
    if (!all_ref) {
        all_ref = ObjectRef::steal(PyList_New(0));
        if (!all_ref || PyObject_SetAttrString(module, "__all__", all_ref.get()) < 0) return fetch_error();
    } else if (!PyList_Check(all_ref.get())) {
        return not_an_instance(all_ref.get(), "list");
    }
    if (PyList_Append(all_ref.get(), name_object.get()) < 0) {
        PyErr_Clear();
        internal_failure("could not append __name__ to __all__");
    }
    if (PyObject_SetAttr(module, name_object.get(), value) < 0) return fetch_error();
    return {};
}

PyResult<void> add_submodule(PyObject* parent, Submodule& submodule) {
    PyInterpreterState* interpreter = PyInterpreterState_Get();
    std::int64_t id = PyInterpreterState_GetID(interpreter);
    if (id == -1 && PyErr_Occurred()) return fetch_error();
    // The first interpreter to attach the submodule stores its ID. A later call from that same
    // interpreter goes on: the exchange fails, but claim equals id. Any other interpreter gets
    // ImportError. Example: claim -1 and id 0 store 0; a call with id 3 then reads claim 0 and is
    // refused.
    std::int64_t claim = -1;
    if (!submodule.interpreter_claim.compare_exchange_strong(claim, id) && claim != id)
        return raise(PyExc_ImportError,
                     "kovra's modules do not support sub-interpreters: they belong to the interpreter "
                     "that imported kovra first");

    ObjectRef module;
    // The cell is read without the gate and read again after taking it, so only one thread runs
    // create_and_execute. The gate is awaited with the interpreter lock released so the creating
    // thread, which needs that lock, can finish.
    if (PyObject* kept = submodule.cell.load()) {
        module = ObjectRef::borrow(kept);
    } else {
        std::unique_lock gate(submodule.gate, std::defer_lock);
        lock_without_interpreter(gate);
        if (PyObject* kept_meanwhile = submodule.cell.load()) {
            module = ObjectRef::borrow(kept_meanwhile);
        } else {
            PyResult<ObjectRef> made = create_and_execute(submodule);
            if (!made) return Unexpected{std::move(made).error()};
            module = std::move(*made);
            submodule.cell.store(ObjectRef(module).release());  // kept for the life of the process
        }
    }

    ObjectRef full_name = ObjectRef::steal(PyObject_GetAttrString(module.get(), "__name__"));
    if (!full_name) return fetch_error();
    if (!PyUnicode_Check(full_name.get())) return not_an_instance(full_name.get(), "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(full_name.get(), &size);
    if (!utf8) return fetch_error();
    std::string_view name(utf8, static_cast<std::size_t>(size));
    std::size_t dot = name.rfind('.');
    // Only the last segment is used: a name "a.b.c" is added as "c", and a name without a dot is
    // used whole.
    if (dot != std::string_view::npos) name = name.substr(dot + 1);
    return add_module_member(parent, name, module.get());
}

PyResult<void> add_module_function(PyObject* module, PyMethodDef* entry) {
    ObjectRef module_name = ObjectRef::steal(PyObject_GetAttrString(module, "__name__"));
    if (!module_name) return fetch_error();
    ObjectRef function = ObjectRef::steal(PyCMethod_New(entry, module, module_name.get(), nullptr));
    if (!function) return fetch_error();
    ObjectRef name = ObjectRef::steal(PyObject_GetAttrString(function.get(), "__name__"));
    if (!name) return fetch_error();
    if (!PyUnicode_Check(name.get())) return not_an_instance(name.get(), "str");
    Py_ssize_t size = 0;
    const char* utf8 = PyUnicode_AsUTF8AndSize(name.get(), &size);
    if (!utf8) return fetch_error();
    return add_module_member(module, std::string_view(utf8, static_cast<std::size_t>(size)), function.get());
}

int run_module_exec(PyObject* module, PyResult<void> (*step)(PyObject*)) noexcept {
    // A non-module argument fails with TypeError before the step runs; an empty result from
    // run_guarded maps to -1.
    std::optional<bool> done = detail::run_guarded([&]() -> PyResult<bool> {
        if (!PyModule_Check(module)) return not_an_instance(module, "module");
        PyResult<void> result = step(module);
        if (!result) return Unexpected{std::move(result).error()};
        return true;
    });
    return done ? 0 : -1;
}

}  // namespace kovra::py
