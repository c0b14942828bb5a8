/*
 * Supplies the process-wide heads of the four stub record lists and turns C++ default values into
 * Python source text. A rendering runs from a render_default_value overload through render_number,
 * which wraps the matching Python constructor in a capture-free callback. The callback goes to
 * detail::render_python_value, which holds the interpreter lock while the callback builds the
 * object and source_text checks its repr. Any failure clears the Python error and yields "...".
 */
#include "frame/stub_registry.h"

#include <cmath>
#include <mutex>

#include "utils/internal_failure.h"

namespace kovra::py {

template <typename Record>
std::atomic<StubNode<Record>*>& stub_list_head() {
    // Constant-initialised: every load-time initialiser may push onto it.
    static constinit std::atomic<StubNode<Record>*> head{nullptr};
    return head;
}

// These match the extern template declarations in the header, so every translation unit that
// registers or visits records reaches these same four heads.
template std::atomic<StubNode<StubClass>*>& stub_list_head<StubClass>();
template std::atomic<StubNode<StubEnum>*>& stub_list_head<StubEnum>();
template std::atomic<StubNode<StubMethodBlock>*>& stub_list_head<StubMethodBlock>();
template std::atomic<StubNode<StubFunction>*>& stub_list_head<StubFunction>();

namespace {

// Holds the interpreter lock for one rendering, starting an interpreter once
// per process when there is none.
class AttachedInterpreter {
public:
    // Py_IsInitialized is checked first so an interpreter already running in the process is
    // reused; call_once keeps two racing threads from both starting one.
    AttachedInterpreter() {
        static std::once_flag started;
        if (!Py_IsInitialized())
            std::call_once(started, [] {
                Py_InitializeEx(0);  // no signal handlers: the program keeps its own
                // Py_InitializeEx leaves this thread holding the lock; releasing it lets the
                // PyGILState_Ensure below, and later renderings on other threads, acquire it
                // instead of blocking forever.
                PyEval_SaveThread();
            });
        if (Py_IsFinalizing()) internal_failure("Cannot attach to the Python interpreter while it is finalizing.");
        // Ensure also works when the thread already holds the lock, and the destructor's Release
        // restores the saved state, so renderings may nest.
        state_ = PyGILState_Ensure();
    }
    AttachedInterpreter(const AttachedInterpreter&) = delete;
    AttachedInterpreter& operator=(const AttachedInterpreter&) = delete;
    ~AttachedInterpreter() { PyGILState_Release(state_); }

private:
    PyGILState_STATE state_;
};

// The exact-type checks send subclasses, whose repr may not be a literal, to the read-back test in
// source_text; [1, (2.5, 'a')] passes, a list holding any other object does not.
bool is_builtin_value(PyObject* o) {
    if (o == Py_None || PyBool_Check(o) || PyLong_CheckExact(o) || PyFloat_CheckExact(o) ||
        PyComplex_CheckExact(o) || PyUnicode_CheckExact(o))
        return true;
    if (PyList_CheckExact(o) || PyTuple_CheckExact(o)) {
        ObjectRef items = ObjectRef::steal(PySequence_Fast(o, ""));
        if (!items) return false;
        for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
            if (!is_builtin_value(PySequence_Fast_GET_ITEM(items.get(), i))) return false;
        return true;
    }
    if (PyDict_CheckExact(o)) {
        PyObject* key = nullptr;
        PyObject* value = nullptr;
        Py_ssize_t position = 0;
        while (PyDict_Next(o, &position, &key, &value))
            if (!is_builtin_value(key) || !is_builtin_value(value)) return false;
        return true;
    }
    return false;
}

// The buffer belongs to the string object, so it is copied before the caller drops the repr; a
// failure, such as lone surrogates, leaves an error set and gives nullopt.
std::optional<std::string> utf8_of(PyObject* text) {
    Py_ssize_t size = 0;
    const char* data = PyUnicode_AsUTF8AndSize(text, &size);
    if (!data) return std::nullopt;
    return std::string(data, static_cast<std::size_t>(size));
}

// The repr of `object` when it stands for the value in source text; nullopt
// (with any error cleared) otherwise.
std::optional<std::string> source_text(PyObject* object) {
    // Handled before repr because repr writes nan and inf, which are not literals and would not
    // evaluate back.
    if (PyFloat_Check(object)) {
        const double d = PyFloat_AS_DOUBLE(object);
        if (std::isnan(d)) return "float('nan')";
        if (std::isinf(d)) return d > 0 ? "float('inf')" : "float('-inf')";
    }
    ObjectRef repr = ObjectRef::steal(PyObject_Repr(object));
    if (!repr) return std::nullopt;
    std::optional<std::string> text = utf8_of(repr.get());
    if (!text) return std::nullopt;
    if (is_builtin_value(object)) return text;

    // Anything else must read back as an equal value with only its class in scope.
    PyTypeObject* type = Py_TYPE(object);
    // The throwaway globals map the class's bare name to the class, so a repr such as Name(3)
    // evaluates without importing its module.
    ObjectRef name = ObjectRef::steal(PyType_GetName(type));
    ObjectRef globals = ObjectRef::steal(PyDict_New());
    if (!name || !globals || PyDict_SetItem(globals.get(), name.get(), reinterpret_cast<PyObject*>(type)) < 0)
        return std::nullopt;
    ObjectRef code = ObjectRef::steal(Py_CompileString(text->c_str(), "<default>", Py_eval_input));
    if (!code) return std::nullopt;
    ObjectRef read_back = ObjectRef::steal(PyEval_EvalCode(code.get(), globals.get(), globals.get()));
    if (!read_back) return std::nullopt;
    // RichCompareBool gives -1 on error and 0 on inequality; only 1 accepts the text.
    if (PyObject_RichCompareBool(read_back.get(), object, Py_EQ) != 1) return std::nullopt;
    return text;
}

}  // namespace

namespace detail {

// The object built inside the if is dropped before the lock is released, and PyErr_Clear discards
// any error left by make or source_text while the lock is still held.
std::string render_python_value(PyResult<ObjectRef> (*make)(const void* value), const void* value) {
    AttachedInterpreter attached;
    std::optional<std::string> text;
    if (PyResult<ObjectRef> object = make(value)) text = source_text(object->get());
    PyErr_Clear();
    return text ? *text : "...";
}

}  // namespace detail

namespace {

// The value as the Python object `make` creates from it.
template <typename T, PyObject* (*make)(T)>
std::string render_number(T value) {
    // The lambda captures nothing, since make is a template argument, so it converts to the plain
    // function pointer required; value's address stays valid for that call.
    return detail::render_python_value(
        [](const void* v) -> PyResult<ObjectRef> {
            ObjectRef made = ObjectRef::steal(make(*static_cast<const T*>(v)));
            if (!made) return fetch_error();
            return made;
        },
        &value);
}

}  // namespace

std::string render_default_value(bool value) { return render_number<long, &PyBool_FromLong>(value); }
std::string render_default_value(std::uint64_t value) {
    return render_number<unsigned long long, &PyLong_FromUnsignedLongLong>(value);
}
std::string render_default_value(std::int32_t value) { return render_number<long, &PyLong_FromLong>(value); }
std::string render_default_value(double value) { return render_number<double, &PyFloat_FromDouble>(value); }
// Widening keeps the float's exact binary value, so 0.1f renders as 0.10000000149011612 rather
// than 0.1.
std::string render_default_value(float value) { return render_default_value(static_cast<double>(value)); }

}  // namespace kovra::py
