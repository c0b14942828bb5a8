// Native classes: one process-wide class object per native value type, built
// from a type spec on first request; instances carry the value and a borrow
// flag. A class is declared by specialising `PyClass<T>` with its dotted name
// and a `spec()` that lists its methods, properties, slots and attributes.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "frame/object_ref.h"
#include "frame/py_error.h"
#include "utils/internal_failure.h"

namespace kovra::py {

// Specialised once per class: `static constexpr const char* qualified_name`
// ("kovra.core.EdgeStore") and `static const ClassSpec& spec();`.
template <typename T>
struct PyClass;

template <typename T>
concept PackageClass = requires {
    { PyClass<T>::qualified_name } -> std::convertible_to<const char*>;
};

constexpr std::string_view class_name_of(std::string_view qualified) {
    std::size_t dot = qualified.rfind('.');
    return dot == std::string_view::npos ? qualified : qualified.substr(dot + 1);
}

template <PackageClass T>
constexpr std::string_view class_name = class_name_of(PyClass<T>::qualified_name);

struct ClassAttribute {
    const char* name;
    PyResult<ObjectRef> (*make)();
};

struct ClassSpec {
    const char* doc = nullptr;          // null: no docstring
    bool constructible = false;         // false: calling the class is refused
    std::vector<PyType_Slot> slots;     // the class's own slots
    std::vector<PyMethodDef> methods;
    std::vector<PyGetSetDef> properties;
    std::vector<ClassAttribute> attributes;  // in declaration order
};

// Instance layout shared by every class: header, native value, borrow flag
// (0 free, n > 0 shared n times, -1 held exclusively).
template <typename T>
struct Instance {
    PyObject header;
    T value;
    std::atomic<std::int64_t> borrow_flag;
};

template <typename T>
Instance<T>* instance_of(PyObject* object) {
    return reinterpret_cast<Instance<T>*>(object);
}

// Process-wide record of one class object.
struct TypeCell {
    std::atomic<PyTypeObject*> type{nullptr};
    std::atomic<bool> filled{false};
    std::mutex mutex;
    std::vector<std::thread::id> filling;
};

namespace detail {

PyResult<PyTypeObject*> build_type(const char* qualified_name, const ClassSpec& spec, int basic_size,
                                   destructor dealloc);
PyResult<PyTypeObject*> request_type(TypeCell& cell, const char* qualified_name, const ClassSpec& spec,
                                     int basic_size, destructor dealloc);
[[noreturn]] void type_build_failed(PyErr error, std::string_view class_name);

template <typename T>
void release_instance(PyObject* self) noexcept {
    PyTypeObject* type = Py_TYPE(self);
    instance_of<T>(self)->value.~T();
    type->tp_free(self);
    Py_DECREF(type);
}

template <typename T>
TypeCell& type_cell() {
    static TypeCell cell;
    return cell;
}

}  // namespace detail

// The class object, built (and its attributes filled) on first request; a
// failed build is a RuntimeError naming the class.
template <PackageClass T>
PyResult<PyTypeObject*> try_get_type() {
    return detail::request_type(detail::type_cell<T>(), PyClass<T>::qualified_name, PyClass<T>::spec(),
                                static_cast<int>(sizeof(Instance<T>)), &detail::release_instance<T>);
}

// The same where no error can be returned: a failed build is an internal failure.
template <PackageClass T>
PyTypeObject* get_type() {
    PyResult<PyTypeObject*> type = try_get_type<T>();
    if (!type) detail::type_build_failed(std::move(type).error(), class_name<T>);
    return *type;
}

// A new object of `type` (the class itself, or the class a constructor was
// called on) owning `value`.
template <PackageClass T>
PyResult<ObjectRef> create_object_of_type(PyTypeObject* type, T&& value) {
    ObjectRef no_arguments = ObjectRef::steal(PyTuple_New(0));
    if (!no_arguments) return fetch_error();
    ObjectRef object = ObjectRef::steal(PyBaseObject_Type.tp_new(type, no_arguments.get(), nullptr));
    if (!object) return fetch_error();
    Instance<T>* instance = instance_of<T>(object.get());
    static_assert(std::is_nothrow_move_constructible_v<T>, "values move into their objects without failing");
    new (&instance->value) T(std::move(value));
    new (&instance->borrow_flag) std::atomic<std::int64_t>(0);
    return object;
}

template <PackageClass T>
PyResult<ObjectRef> create_object(T value) {
    return create_object_of_type<T>(get_type<T>(), std::move(value));
}

// `o` itself when its type is T's class or a subclass, else the downcast error.
template <PackageClass T>
PyResult<Instance<T>*> downcast(PyObject* object) {
    PyTypeObject* type = get_type<T>();
    if (Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type))
        return instance_of<T>(object);
    return not_an_instance(object, class_name<T>);
}

template <PackageClass T>
bool is_instance(PyObject* object) {
    PyTypeObject* type = get_type<T>();
    return Py_TYPE(object) == type || PyType_IsSubtype(Py_TYPE(object), type);
}

// Borrows: shared ones count up, an exclusive one holds -1.
inline bool try_borrow_shared(std::atomic<std::int64_t>& flag) {
    std::int64_t seen = flag.load();
    while (true) {
        if (seen == -1) return false;
        if (flag.compare_exchange_weak(seen, seen + 1)) return true;
    }
}
inline bool try_borrow_exclusive(std::atomic<std::int64_t>& flag) {
    std::int64_t expected = 0;
    return flag.compare_exchange_strong(expected, -1);
}

inline Unexpected<PyErr> already_mutably_borrowed() { return raise(PyExc_RuntimeError, "Already mutably borrowed"); }
inline Unexpected<PyErr> already_borrowed() { return raise(PyExc_RuntimeError, "Already borrowed"); }

// A shared borrow of one object's value, released on destruction.
template <typename T>
class SharedRef {
public:
    static PyResult<SharedRef> take(Instance<T>* instance) {
        if (!try_borrow_shared(instance->borrow_flag)) return already_mutably_borrowed();
        return SharedRef(instance);
    }
    SharedRef(SharedRef&& other) noexcept : instance_(std::exchange(other.instance_, nullptr)) {}
    SharedRef& operator=(SharedRef&&) = delete;
    ~SharedRef() {
        if (instance_) instance_->borrow_flag.fetch_sub(1);
    }
    const T& get() const { return instance_->value; }
    PyObject* object() const { return &instance_->header; }

private:
    explicit SharedRef(Instance<T>* instance) : instance_(instance) {}
    Instance<T>* instance_;
};

// An exclusive borrow, released on destruction.
template <typename T>
class ExclusiveRef {
public:
    static PyResult<ExclusiveRef> take(Instance<T>* instance) {
        if (!try_borrow_exclusive(instance->borrow_flag)) return already_borrowed();
        return ExclusiveRef(instance);
    }
    ExclusiveRef(ExclusiveRef&& other) noexcept : instance_(std::exchange(other.instance_, nullptr)) {}
    ExclusiveRef& operator=(ExclusiveRef&&) = delete;
    ~ExclusiveRef() {
        if (instance_) instance_->borrow_flag.store(0);
    }
    T& get() const { return instance_->value; }
    PyObject* object() const { return &instance_->header; }

private:
    explicit ExclusiveRef(Instance<T>* instance) : instance_(instance) {}
    Instance<T>* instance_;
};

}  // namespace kovra::py
