/*
 * Builds a native class object from a ClassSpec and fills its class attributes. request_type
 * publishes the built type through the cell's atomic pointer, so a thread that loses a build race
 * drops its copy and uses the winner's. It then makes and sets the attributes while listing the
 * calling thread in the cell, which lets a nested request on that thread return the unfilled class
 * instead of recursing. Every build or fill failure becomes a RuntimeError chain naming the class.
 * type_build_failed reports such an error and ends in internal_failure.
 */
#include "frame/class_object.h"

#include <algorithm>

namespace kovra::py::detail {
namespace {

// Only the last dotted component is named: "kovra.core.EdgeStore" gives "An error occurred while
// initializing class EdgeStore".
std::string initializing_class_message(const char* qualified_name) {
    return "An error occurred while initializing class " + std::string(class_name_of(qualified_name));
}

// Takes the calling thread off the list of filling threads on every exit.
struct FillingGuard {
    TypeCell& cell;
    // std::erase removes every entry equal to this thread's id, under the same mutex request_type
    // takes to add it.
    ~FillingGuard() {
        std::lock_guard lock(cell.mutex);
        std::erase(cell.filling, std::this_thread::get_id());
    }
};

}  // namespace

PyResult<PyTypeObject*> build_type(const char* qualified_name, const ClassSpec& spec, int basic_size,
                                   destructor dealloc) {
    std::vector<PyType_Slot> slots;
    // The dealloc slot always comes first, so every built class frees its instances through the
    // given destructor.
    slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(dealloc)});
    if (spec.doc) slots.push_back({Py_tp_doc, const_cast<char*>(spec.doc)});
    // The interpreter keeps pointers into these arrays: they live in the
    // spec, which lives as long as the process.
    if (!spec.methods.empty()) slots.push_back({Py_tp_methods, const_cast<PyMethodDef*>(spec.methods.data())});
    if (!spec.properties.empty())
        slots.push_back({Py_tp_getset, const_cast<PyGetSetDef*>(spec.properties.data())});
    // The spec's own slots (constructor, repr, comparison and so on) follow the standard ones; the
    // zero entry after them is the terminator PyType_FromSpec requires.
    for (const PyType_Slot& slot : spec.slots) slots.push_back(slot);
    slots.push_back({0, nullptr});

    unsigned int flags = Py_TPFLAGS_DEFAULT;
    if (!spec.constructible) flags |= Py_TPFLAGS_DISALLOW_INSTANTIATION;
    // Item size 0 gives fixed-size instances of basic_size bytes; without a constructor slot the
    // disallow flag makes calling the class raise.
    PyType_Spec type_spec{qualified_name, basic_size, 0, flags, slots.data()};
    PyObject* type = PyType_FromSpec(&type_spec);
    // On failure the current Python exception becomes the error result, which request_type wraps
    // with the class name.
    if (!type) return fetch_error();
    return reinterpret_cast<PyTypeObject*>(type);
}

PyResult<PyTypeObject*> request_type(TypeCell& cell, const char* qualified_name, const ClassSpec& spec,
                                     int basic_size, destructor dealloc) {
    // Fast path: once a type is published, later requests skip building entirely.
    PyTypeObject* type = cell.type.load();
    if (!type) {
        PyResult<PyTypeObject*> built = build_type(qualified_name, spec, basic_size, dealloc);
        if (!built)
            return Unexpected{chained(PyExc_RuntimeError, initializing_class_message(qualified_name),
                                      std::move(built).error())};
        PyTypeObject* expected = nullptr;
        // Only one compare-exchange can succeed, so exactly one type is ever published; on failure
        // expected is overwritten with the winner's pointer.
        if (cell.type.compare_exchange_strong(expected, *built)) {
            type = *built;  // kept for the life of the process
        } else {
            Py_DECREF(*built);  // another thread finished first
            type = expected;
        }
    }
    // filled is stored only after every attribute is set, so true means the class is complete.
    if (cell.filled.load()) return type;

    {
        std::lock_guard lock(cell.mutex);
        // A class attribute may be an instance of its own class: creating it
        // asks for the class again on this thread, which gets it unfilled.
        if (std::find(cell.filling.begin(), cell.filling.end(), std::this_thread::get_id()) != cell.filling.end())
            return type;
        cell.filling.push_back(std::this_thread::get_id());
    }
    // Declared after the locked scope, so the thread's id is removed on every return below,
    // failures included.
    FillingGuard filling{cell};

    // Every value is made before any is set, so a failing make sets none of them on the class.
    std::vector<std::pair<const char*, ObjectRef>> values;
    for (const ClassAttribute& attribute : spec.attributes) {
        PyResult<ObjectRef> value = attribute.make();
        if (!value) {
            std::string dict_message = "An error occurred while initializing `" +
                                       std::string(class_name_of(qualified_name)) + ".__dict__`";
            PyErr inner = chained(PyExc_RuntimeError, std::move(dict_message), std::move(value).error());
            // The chain reads: initializing class X, caused by initializing `X.__dict__`, caused
            // by the make function's own error.
            return Unexpected{chained(PyExc_RuntimeError, initializing_class_message(qualified_name), std::move(inner))};
        }
        values.emplace_back(attribute.name, std::move(*value));
    }
    for (auto& [name, value] : values) {
        // Attributes are set in declaration order; a failure here can leave earlier ones already
        // set.
        if (PyObject_SetAttrString(reinterpret_cast<PyObject*>(type), name, value.get()) < 0) {
            return Unexpected{chained(PyExc_RuntimeError, initializing_class_message(qualified_name), PyErr::fetch())};
        }
    }
    // On any failure above filled stays false, so the next request makes and sets the attributes
    // again.
    cell.filled.store(true);
    return type;
}

void type_build_failed(PyErr error, std::string_view class_name) {
    // The error is made current again so PyErr_WriteUnraisable can report it before
    // internal_failure, declared noreturn, ends the program.
    std::move(error).restore();
    PyErr_WriteUnraisable(nullptr);
    internal_failure("failed to create type object for `" + std::string(class_name) + "`");
}

}  // namespace kovra::py::detail
