#include "frame/numpy_api.h"

#include <new>

// The function table lives in this file only.
#define NPY_NO_DEPRECATED_API NPY_1_19_API_VERSION
#include <numpy/arrayobject.h>

namespace kovra::py::numpy {
namespace {

// Loads NumPy's function table if it is not loaded yet. Every caller holds
// the interpreter lock; a second load is harmless.
PyResult<void> load_api() {
    if (PyArray_ImportNumPyAPI() < 0) return fetch_error();
    return {};
}

int type_number(Element element) {
    switch (element) {
        case Element::Float32: return NPY_FLOAT32;
        case Element::UInt8: return NPY_UINT8;
        case Element::Bool: return NPY_BOOL;
    }
    return NPY_BOOL;
}

PyArrayObject* as_array(PyObject* object) { return reinterpret_cast<PyArrayObject*>(object); }

}  // namespace

PyResult<bool> is_array(PyObject* object) {
    if (PyArray_API == nullptr) {
        // Without numpy in sys.modules there is no ndarray to be an instance of.
        ObjectRef name = ObjectRef::steal(PyUnicode_FromString("numpy"));
        if (!name) return fetch_error();
        ObjectRef module = ObjectRef::steal(PyImport_GetModule(name.get()));
        if (!module) {
            if (PyErr_Occurred()) return fetch_error();
            return false;
        }
        if (auto loaded_api = load_api(); !loaded_api) return Unexpected{std::move(loaded_api).error()};
    }
    return PyArray_Check(object) != 0;
}

int ndim(PyObject* array) { return PyArray_NDIM(as_array(array)); }

std::size_t element_count(PyObject* array) { return static_cast<std::size_t>(PyArray_SIZE(as_array(array))); }

bool has_element(PyObject* array, Element element) {
    PyArray_Descr* wanted = PyArray_DescrFromType(type_number(element));
    if (!wanted) {
        PyErr_Clear();
        return false;
    }
    const bool same = PyArray_EquivTypes(PyArray_DESCR(as_array(array)), wanted) != 0;
    Py_DECREF(wanted);
    return same;
}

bool aligned_and_contiguous(PyObject* array) {
    PyArrayObject* a = as_array(array);
    return PyArray_CHKFLAGS(a, NPY_ARRAY_ALIGNED) &&
           (PyArray_CHKFLAGS(a, NPY_ARRAY_C_CONTIGUOUS) || PyArray_CHKFLAGS(a, NPY_ARRAY_F_CONTIGUOUS)) &&
           PyArray_DATA(a) != nullptr;
}

const void* data(PyObject* array) { return PyArray_DATA(as_array(array)); }

std::optional<Float32Rows> float32_rows(PyObject* object) {
    PyResult<bool> array = is_array(object);  // a failure is dropped with its exception
    if (!array || !*array || !PyArray_CheckExact(object)) return std::nullopt;
    PyArrayObject* a = as_array(object);
    if (PyArray_NDIM(a) != 2 || !has_element(object, Element::Float32)) return std::nullopt;
    const npy_intp rows = PyArray_DIM(a, 0), cols = PyArray_DIM(a, 1);
    if (rows < 1 || cols < 1 || PyArray_DATA(a) == nullptr) return std::nullopt;
    // Row i is the one-dimensional view at data + i * strides[0]. NumPy calls
    // such a view aligned when its address and (having more than one
    // element) its stride are multiples of a float's alignment, and
    // contiguous when it has one element or its stride is a float's size.
    const npy_intp row_stride = PyArray_STRIDE(a, 0), col_stride = PyArray_STRIDE(a, 1);
    constexpr npy_intp size = sizeof(float), align = alignof(float);
    if (cols > 1 && col_stride != size) return std::nullopt;
    if (reinterpret_cast<std::uintptr_t>(PyArray_DATA(a)) % align != 0) return std::nullopt;
    if (rows > 1 && row_stride % size != 0) return std::nullopt;
    return Float32Rows{static_cast<const float*>(PyArray_DATA(a)), static_cast<std::size_t>(rows),
                       static_cast<std::size_t>(cols), rows > 1 ? row_stride / size : 0};
}

PyResult<ObjectRef> new_array(Element element, std::size_t n, void** out) {
    if (auto loaded = load_api(); !loaded) return Unexpected{std::move(loaded).error()};
    if (n > static_cast<std::size_t>(NPY_MAX_INTP)) throw std::bad_alloc();
    npy_intp dims[1] = {static_cast<npy_intp>(n)};
    PyObject* made = PyArray_SimpleNew(1, dims, type_number(element));
    if (!made) return fetch_error();
    *out = PyArray_DATA(as_array(made));
    return ObjectRef::steal(made);
}

}  // namespace kovra::py::numpy
