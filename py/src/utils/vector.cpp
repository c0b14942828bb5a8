/*
 * Binds the dense float vector to Python and converts Python values into it. vector_from_object
 * tries a Vector first, then any object with a dtype attribute through vector_from_numpy, then a
 * non-str sequence of numbers. vector_from_numpy reads a one-dimensional float32 array in place
 * and sends everything else through its tolist. to_np copies the values into a new float32 array.
 */
#include <cstring>

#include "frame/class_declaration.h"
#include "frame/numpy_api.h"
#include "utils/conversion_py.h"
#include "utils/vector_py.h"

namespace kovra::py {

PyResult<Vector> vector_from_numpy(PyObject* object) {
    PyResult<bool> array = numpy::is_array(object);
    if (!array) return Unexpected{std::move(array).error()};
    // Only this case reads the array's memory directly. A float64 array such as [0.5, 1.5], or any
    // array that is not one-dimensional, takes the tolist path below instead.
    if (*array && numpy::ndim(object) == 1 && numpy::has_element(object, numpy::Element::Float32)) {
        PyResult<std::span<const float>> values = numpy::contiguous_span<float>(object);
        if (!values) return Unexpected{std::move(values).error()};
        return Vector::from_values(*values);
    }
    // This path also serves objects that have a dtype but are not arrays. Whatever tolist returns
    // must then extract as a sequence of doubles, or that extraction's error is returned.
    PyResult<ObjectRef> list = call_tolist(object);
    if (!list) return Unexpected{std::move(list).error()};
    PyResult<std::vector<double>> values = Extract<std::vector<double>>::from(list->get());
    if (!values) return Unexpected{std::move(values).error()};
    return Vector::from_doubles(*values);
}

PyResult<Vector> vector_from_object(PyObject* object) {
    if (is_instance<Vector>(object)) {
        // This check comes first, so a Vector argument is taken through Extract rather than
        // through the dtype or sequence paths.
        PyResult<Vector> copy = Extract<Vector>::from(object);
        return copy;
    }
    PyResult<bool> has_dtype = has_attribute(object, "dtype");
    if (!has_dtype) return Unexpected{std::move(has_dtype).error()};
    // Failures from the numpy path are returned as they are and are not replaced by the TypeError
    // below.
    if (*has_dtype) return vector_from_numpy(object);
    // A str reads as a sequence but is never a vector; the reading's own
    // failure is replaced by the one message.
    if (!PyUnicode_Check(object)) {
        PyResult<std::vector<double>> values = Extract<std::vector<double>>::from(object);
        if (values) return Vector::from_doubles(*values);
    }
    return raise(PyExc_TypeError, "cannot convert to Vector: expected numpy array or list of floats");
}

namespace {

PyResult<Vector> vector_new(PyObject* values) { return vector_from_object(values); }
PyResult<Vector> vector_from_np(PyObject* arr) { return vector_from_numpy(arr); }
Vector vector_from_list(std::vector<double> values) { return Vector::from_doubles(values); }

PyResult<ObjectRef> vector_to_np(const Vector& self) {
    void* out = nullptr;
    // new_array sets out to the new array's data buffer. For 3 values, the copy below fills 3 * 4
    // = 12 bytes.
    PyResult<ObjectRef> array = numpy::new_array(numpy::Element::Float32, self.size(), &out);
    if (!array) return array;
    // The copy is skipped for an empty vector, so memcpy is never called with a zero size.
    if (self.size() != 0) std::memcpy(out, self.data(), self.size() * sizeof(float));
    return array;
}

std::vector<double> vector_to_list(const Vector& self) { return self.to_list(); }
std::uint64_t vector_len(const Vector& self) { return self.size(); }

constexpr auto vector_class = declare_class<Vector>(
    "Vector(values)\n--\n\n"
    "A dense vector of 32-bit floats, the item of the L1, L2 and Cosine kernels.\n\n"
    "values: a Vector, a NumPy array or a sequence of numbers.",
    constructor<Vector, &vector_new, arg<"values">>(
        "Construct from a numpy array or a list of floats.\n\n"
        "A one-dimensional float32 array is read directly; every value is rounded\n"
        "to the nearest 32-bit float."),
    length_slot<&vector_len>(),
    static_method<Vector, "from_np", &vector_from_np, arg<"arr">>(
        "from_np(arr)\n--\n\n"
        "A Vector from a NumPy array: a one-dimensional float32 array is read directly, "
        "any other array through its tolist()."),
    static_method<Vector, "from_list", &vector_from_list, arg<"values">>(
        "from_list(values)\n--\n\n"
        "A Vector from a sequence of numbers, each rounded to the nearest 32-bit float."),
    method<"to_np", &vector_to_np>("to_np($self)\n--\n\n"
                                    "A new float32 NumPy array holding a copy of the values.")
        .returns<stub::NDArray<stub::Float32>>(),
    method<"to_list", &vector_to_list>("to_list($self)\n--\n\n"
                                        "The values as a new list of floats."));

}  // namespace

const ClassSpec& PyClass<Vector>::spec() { return class_spec<vector_class>(); }

}  // namespace kovra::py
