/*
 * Exposes the Cosine, L1 and L2 kernels as Python classes that take no constructor arguments.
 * Their call takes two one-dimensional float32 NumPy arrays. Extraction only checks each
 * argument's kind, dimension and element type and keeps the object. array_call then asks for a
 * contiguous float span of each array and passes both to the kernel's static array_distance.
 * kernel_class gives all three classes the same shape.
 */
#include "frame/class_declaration.h"
#include "frame/numpy_api.h"
#include "kernels/vectors_py.h"

namespace kovra::py {
namespace {

// A one-dimensional float32 array argument, checked but not yet read: the
// buffer rule runs in the body, after both arguments have been taken.
struct Float32Array {
    // Valid only during the call that passed it, since no reference is taken.
    PyObject* array;  // borrowed from the call's arguments
};

}  // namespace

template <>
struct Extract<Float32Array> {
    using stub_type = stub::NDArray<stub::Float32>;
    // A non-array, an array of another dimension, and an array of another element type all give
    // the same error naming ndarray. Only a failure of is_array itself passes on its own error.
    static PyResult<Float32Array> from(PyObject* o) {
        PyResult<bool> array = numpy::is_array(o);
        if (!array) return Unexpected{std::move(array).error()};
        if (!*array || numpy::ndim(o) != 1 || !numpy::has_element(o, numpy::Element::Float32))
            return not_an_instance(o, "ndarray");
        return Float32Array{o};
    }
};

namespace {

template <class K>
K kernel_new() {
    return K{};
}

template <class K>
PyResult<float> array_call(const K&, Float32Array a, Float32Array b) {
    // Extract has already checked both arguments, so any type error on either comes before a
    // buffer failure here. A failure on a leaves b unread.
    PyResult<std::span<const float>> va = numpy::contiguous_span<float>(a.array);
    if (!va) return Unexpected{std::move(va).error()};
    PyResult<std::span<const float>> vb = numpy::contiguous_span<float>(b.array);
    if (!vb) return Unexpected{std::move(vb).error()};
    // The kernel instance is unused because array_distance is static.
    return K::array_distance(*va, *vb);
}

constexpr const char* kCallDoc =
    "call($self, a, b)\n--\n\n"
    "The distance of two one-dimensional float32 NumPy arrays, read in place. "
    "Arrays of different lengths are compared over the shorter one.";

template <class K>
constexpr auto kernel_class(ClassDoc doc) {
    return declare_class<K>(doc, constructor<K, &kernel_new<K>>(),
                            call_slot<&array_call<K>, arg<"a">, arg<"b">>(
                                "Alias for ``call`` — enables ``kernel(a, b)`` syntax."),
                            method<"call", &array_call<K>, arg<"a">, arg<"b">>(kCallDoc));
}

// Example: a = (1, 0) and b = (0, 1) give a dot product of 0 and a distance of 1.
constexpr auto cosine_class = kernel_class<Cosine>(
    "Cosine()\n--\n\n"
    "Cosine distance of two vectors, 1 - dot / (|b| * |a|); 1 when either vector is zero or empty.");
// Example: (1, 2) and (3, 0) give |1−3| + |2−0| = 4.
constexpr auto l1_class =
    kernel_class<L1>("L1()\n--\n\nManhattan distance of two vectors: the sum of absolute differences.");
constexpr auto l2_class = kernel_class<L2>("L2()\n--\n\nEuclidean distance of two vectors.");

}  // namespace

const ClassSpec& PyClass<Cosine>::spec() { return class_spec<cosine_class>(); }

const ClassSpec& PyClass<L1>::spec() { return class_spec<l1_class>(); }

const ClassSpec& PyClass<L2>::spec() { return class_spec<l2_class>(); }

}  // namespace kovra::py
