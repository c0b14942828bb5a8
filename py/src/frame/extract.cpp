/*
 * Converts Python objects into C++ integers, floats, bools, strings and byte buffers, each
 * returning a PyResult that carries the Python error on failure. Integer extractors first pass the
 * object through as_int, so any object with __index__ is accepted, then read it as a 64-bit or
 * long value and range-check narrower targets, raising OverflowError through
 * out_of_range_integral. sequence_iterator opens iteration over a sequence and reports a size
 * hint.
 */
#include "frame/extract.h"

#include <cstring>

#include "utils/f32.h"

namespace kovra::py {
namespace {

// Recognises numpy's boolean scalar by its type name, accepting both spellings, without importing
// numpy.
bool is_numpy_bool(PyObject* o) {
    PyTypeObject* type = Py_TYPE(o);
    const char* full = type->tp_name;  // "numpy.bool" or "numpy.bool_"
    return std::strcmp(full, "numpy.bool") == 0 || std::strcmp(full, "numpy.bool_") == 0;
}

// An int, or an object with an integer-index conversion.
PyResult<ObjectRef> as_int(PyObject* o) {
    // Ints and int subclasses pass through unchanged; anything else goes through PyNumber_Index,
    // which raises TypeError when there is no __index__.
    if (PyLong_Check(o)) return ObjectRef::borrow(o);
    ObjectRef index = ObjectRef::steal(PyNumber_Index(o));
    if (!index) return fetch_error();
    return index;
}

}  // namespace

Unexpected<PyErr> out_of_range_integral() {
    return raise(PyExc_OverflowError, "out of range integral type conversion attempted");
}

PyResult<std::uint64_t> extract_u64(PyObject* o) {
    PyResult<ObjectRef> i = as_int(o);
    if (!i) return Unexpected{std::move(i).error()};
    unsigned long long v = PyLong_AsUnsignedLongLong(i->get());
    // The all-ones value is also a real result, so only a set error marks failure; negative ints
    // fail here with OverflowError.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return fetch_error();
    return static_cast<std::uint64_t>(v);
}

PyResult<std::int64_t> extract_i64(PyObject* o) {
    PyResult<ObjectRef> i = as_int(o);
    if (!i) return Unexpected{std::move(i).error()};
    long long v = PyLong_AsLongLong(i->get());
    if (v == -1 && PyErr_Occurred()) return fetch_error();
    return static_cast<std::int64_t>(v);
}

PyResult<std::uint32_t> extract_u32(PyObject* o) {
    PyResult<std::uint64_t> v = extract_u64(o);
    if (!v) return Unexpected{std::move(v).error()};
    // Reusing the 64-bit path means -1 already fails in extract_u64, while 2**32 passes it and is
    // caught by this check.
    if (*v > std::numeric_limits<std::uint32_t>::max()) return out_of_range_integral();
    return static_cast<std::uint32_t>(*v);
}

PyResult<std::int32_t> extract_i32(PyObject* o) {
    PyResult<ObjectRef> i = as_int(o);
    if (!i) return Unexpected{std::move(i).error()};
    long long v = PyLong_AsLongLong(i->get());
    if (v == -1 && PyErr_Occurred()) return fetch_error();
    // For example, 2**31 = 2147483648 fits a long long but exceeds the int32 maximum, so it raises
    // OverflowError.
    if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
        return out_of_range_integral();
    return static_cast<std::int32_t>(v);
}

PyResult<long> extract_small_int(PyObject* o, long min, long max) {
    PyResult<ObjectRef> i = as_int(o);
    if (!i) return Unexpected{std::move(i).error()};
    long v = PyLong_AsLong(i->get());
    if (v == -1 && PyErr_Occurred()) return fetch_error();
    if (v < min || v > max) return out_of_range_integral();
    return v;
}

PyResult<double> extract_f64(PyObject* o) {
    // Exact floats skip the conversion call; ints and objects with __float__ go through
    // PyFloat_AsDouble.
    if (PyFloat_CheckExact(o)) return PyFloat_AS_DOUBLE(o);
    double v = PyFloat_AsDouble(o);
    if (v == -1.0 && PyErr_Occurred()) return fetch_error();
    return v;
}

PyResult<float> extract_f32(PyObject* o) {
    PyResult<double> v = extract_f64(o);
    if (!v) return Unexpected{std::move(v).error()};
    return narrow_to_f32(*v);  // nearest float; beyond the range, infinity
}

PyResult<bool> extract_bool(PyObject* o) {
    // Identity checks against the two singletons; plain ints such as 0 and 1 are rejected by
    // not_an_instance.
    if (o == Py_True) return true;
    if (o == Py_False) return false;
    if (is_numpy_bool(o)) {
        int truth = PyObject_IsTrue(o);
        if (truth < 0) return fetch_error();
        return truth == 1;
    }
    return not_an_instance(o, "bool");
}

PyResult<std::string> extract_str(PyObject* o) {
    if (!PyUnicode_Check(o)) return not_an_instance(o, "str");
    Py_ssize_t size = 0;
    // The UTF-8 buffer belongs to the str object, so it is copied out; strings with lone
    // surrogates fail to encode here.
    const char* utf8 = PyUnicode_AsUTF8AndSize(o, &size);
    if (!utf8) return fetch_error();
    return std::string(utf8, static_cast<std::size_t>(size));
}

PyResult<Bytes> extract_bytes(PyObject* o) {
    Bytes bytes;
    if (PyBytes_Check(o)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyBytes_AS_STRING(o));
        bytes.data.assign(data, data + PyBytes_GET_SIZE(o));
        return bytes;
    }
    if (PyByteArray_Check(o)) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(PyByteArray_AS_STRING(o));
        bytes.data.assign(data, data + PyByteArray_GET_SIZE(o));
        return bytes;
    }
    // Any other object is read element by element through the generic vector extractor.
    PyResult<std::vector<std::uint8_t>> items = Extract<std::vector<std::uint8_t>>::from(o);
    if (!items) return Unexpected{std::move(items).error()};
    bytes.data = std::move(*items);
    return bytes;
}

PyResult<ObjectRef> sequence_iterator(PyObject* o, Py_ssize_t* size_hint) {
    // A str is itself a sequence, so without this check it would be split into characters.
    if (PyUnicode_Check(o)) return raise(PyExc_TypeError, "a str cannot be taken as a list");
    if (!PySequence_Check(o)) return not_an_instance(o, "Sequence");
    Py_ssize_t size = PySequence_Size(o);
    // A failing length is not an error: the hint becomes 0 and iteration alone decides the real
    // length.
    if (size < 0) {
        PyErr_Clear();
        size = 0;
    }
    *size_hint = size;
    ObjectRef iterator = ObjectRef::steal(PyObject_GetIter(o));
    if (!iterator) return fetch_error();
    return iterator;
}

}  // namespace kovra::py
