// Converting one Python argument into a plain C++ value. `Extract<T>::from`
// yields the value or the error the argument rules name; the call entry then
// passes the error through `argument_error`.
#pragma once

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "frame/class_object.h"
#include "frame/py_error.h"

namespace kovra::py {

// A byte string result or argument (distinct from a list of small ints).
struct Bytes {
    std::vector<std::uint8_t> data;
};

PyResult<std::uint64_t> extract_u64(PyObject* object);
PyResult<std::int64_t> extract_i64(PyObject* object);
PyResult<std::int32_t> extract_i32(PyObject* object);
PyResult<std::uint32_t> extract_u32(PyObject* object);
PyResult<long> extract_small_int(PyObject* object, long min, long max);  // 8- and 16-bit parameters
PyResult<double> extract_f64(PyObject* object);
PyResult<float> extract_f32(PyObject* object);
PyResult<bool> extract_bool(PyObject* object);
PyResult<std::string> extract_str(PyObject* object);
PyResult<Bytes> extract_bytes(PyObject* object);

// Lists: refuses a str, requires the sequence protocol, sizes by len() when it
// can and reads the items by iteration.
PyResult<ObjectRef> sequence_iterator(PyObject* object, Py_ssize_t* size_hint);

Unexpected<PyErr> out_of_range_integral();

template <typename T>
struct Extract;

template <>
struct Extract<bool> {
    static PyResult<bool> from(PyObject* o) { return extract_bool(o); }
};
template <>
struct Extract<std::uint64_t> {
    static PyResult<std::uint64_t> from(PyObject* o) { return extract_u64(o); }
};
template <>
struct Extract<std::int64_t> {
    static PyResult<std::int64_t> from(PyObject* o) { return extract_i64(o); }
};
template <>
struct Extract<std::uint32_t> {
    static PyResult<std::uint32_t> from(PyObject* o) { return extract_u32(o); }
};
template <>
struct Extract<std::int32_t> {
    static PyResult<std::int32_t> from(PyObject* o) { return extract_i32(o); }
};
template <typename T>
    requires(std::is_integral_v<T> && sizeof(T) <= 2 && !std::is_same_v<T, bool>)
struct Extract<T> {
    static PyResult<T> from(PyObject* o) {
        PyResult<long> v = extract_small_int(o, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
        if (!v) return Unexpected{std::move(v).error()};
        return static_cast<T>(*v);
    }
};
template <>
struct Extract<double> {
    static PyResult<double> from(PyObject* o) { return extract_f64(o); }
};
template <>
struct Extract<float> {
    static PyResult<float> from(PyObject* o) { return extract_f32(o); }
};
template <>
struct Extract<std::string> {
    static PyResult<std::string> from(PyObject* o) { return extract_str(o); }
};
template <>
struct Extract<Bytes> {
    static PyResult<Bytes> from(PyObject* o) { return extract_bytes(o); }
};

// None means absent.
template <typename T>
struct Extract<std::optional<T>> {
    static PyResult<std::optional<T>> from(PyObject* o) {
        if (o == Py_None) return std::optional<T>{};
        PyResult<T> v = Extract<T>::from(o);
        if (!v) return Unexpected{std::move(v).error()};
        return std::optional<T>(std::move(*v));
    }
};

template <typename T>
struct Extract<std::vector<T>> {
    static PyResult<std::vector<T>> from(PyObject* o) {
        Py_ssize_t size = 0;
        PyResult<ObjectRef> iterator = sequence_iterator(o, &size);
        if (!iterator) return Unexpected{std::move(iterator).error()};
        std::vector<T> values;
        try {
            values.reserve(static_cast<std::size_t>(size));
        } catch (const std::exception&) {
            // A len() that overstates the items only costs the reservation.
        }
        while (ObjectRef item = ObjectRef::steal(PyIter_Next(iterator->get()))) {
            PyResult<T> v = Extract<T>::from(item.get());
            if (!v) return Unexpected{std::move(v).error()};
            values.push_back(std::move(*v));
        }
        if (PyErr_Occurred()) return fetch_error();
        return values;
    }
};

// A package object copied out under a shared borrow (enumeration members
// give their value byte this way).
template <PackageClass T>
struct Extract<T> {
    static PyResult<T> from(PyObject* o) {
        PyResult<Instance<T>*> instance = downcast<T>(o);
        if (!instance) return Unexpected{std::move(instance).error()};
        PyResult<SharedRef<T>> borrowed = SharedRef<T>::take(*instance);
        if (!borrowed) return Unexpected{std::move(borrowed).error()};
        return T(borrowed->get());
    }
};

}  // namespace kovra::py
