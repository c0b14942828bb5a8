// The few NumPy array operations the faces need, behind plain signatures so
// only numpy_api.cpp sees NumPy's headers. NumPy's function table is loaded
// on first use, never at import: a process that never touches an array never
// imports NumPy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "frame/object_ref.h"
#include "frame/py_error.h"

namespace kovra::py::numpy {

// Element types the faces read in place or create.
enum class Element { Float32, UInt8, Bool };

// True when `object` is an ndarray or a subclass instance. Never imports
// NumPy: without NumPy loaded no array can exist.
PyResult<bool> is_array(PyObject* object);

// The following take an object for which is_array gave true.
int ndim(PyObject* array);
// Product of the dimensions.
std::size_t element_count(PyObject* array);
// Whether the array's dtype is equivalent to the element type (byte order
// included).
bool has_element(PyObject* array, Element element);
// Aligned, C- or Fortran-contiguous, and with a data pointer.
bool aligned_and_contiguous(PyObject* array);
const void* data(PyObject* array);

// The elements of a one-dimensional array of `T`, read in place: empty for an
// array without elements, else the array must be aligned and contiguous
// (TypeError otherwise). The caller has checked the dtype.
template <typename T>
PyResult<std::span<const T>> contiguous_span(PyObject* array) {
    const std::size_t n = element_count(array);
    if (n == 0) return std::span<const T>{};
    if (!aligned_and_contiguous(array))
        return raise(PyExc_TypeError, "The given array is not contiguous or is misaligned.");
    return std::span<const T>(static_cast<const T*>(data(array)), n);
}

// Where the rows of a two-dimensional float32 array lie: row i starts at
// data + i * row_step and holds `cols` consecutive floats.
struct Float32Rows {
    const float* data = nullptr;
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::ptrdiff_t row_step = 0;  // in floats
};

// For an ndarray itself (not a subclass, whose iteration may differ) of two
// dimensions, at least one row and one column, a dtype equivalent to
// float32, and rows that iteration would yield as one-dimensional arrays
// meeting the buffer rule of contiguous_span (aligned and contiguous): its
// rows, to be read in place. Nothing for any other object; never fails (an
// object that is no array, or a NumPy that cannot be loaded, gives nothing
// and leaves no exception set).
std::optional<Float32Rows> float32_rows(PyObject* object);

// A new one-dimensional array of n elements that owns its (uninitialised)
// memory; `*out` receives the data pointer.
PyResult<ObjectRef> new_array(Element element, std::size_t n, void** out);

}  // namespace kovra::py::numpy
