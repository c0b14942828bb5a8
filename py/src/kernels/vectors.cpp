#include "frame/entry.h"
#include "frame/numpy_api.h"
#include "kernels/vectors_py.h"

namespace kovra::py {
namespace {

// A one-dimensional float32 array argument, checked but not yet read: the
// buffer rule runs in the body, after both arguments have been taken.
struct Float32Array {
    PyObject* array;  // borrowed from the call's arguments
};

}  // namespace

template <>
struct Extract<Float32Array> {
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
    PyResult<std::span<const float>> va = numpy::contiguous_span<float>(a.array);
    if (!va) return Unexpected{std::move(va).error()};
    PyResult<std::span<const float>> vb = numpy::contiguous_span<float>(b.array);
    if (!vb) return Unexpected{std::move(vb).error()};
    return K::array_distance(*va, *vb);
}

template <class K>
ClassSpec kernel_spec(const char* doc, const char* call_doc) {
    return ClassSpec{
        .doc = doc,
        .constructible = true,
        .slots = {constructor<K, &kernel_new<K>>(),
                  call_slot<&array_call<K>, arg<"a">, arg<"b">>()},
        .methods = method_table({method<"call", &array_call<K>, arg<"a">, arg<"b">>(call_doc)}),
    };
}

constexpr const char* kCallDoc =
    "call($self, a, b)\n--\n\n"
    "The distance of two one-dimensional float32 NumPy arrays, read in place. "
    "Arrays of different lengths are compared over the shorter one.";

}  // namespace

const ClassSpec& PyClass<Cosine>::spec() {
    static const ClassSpec spec = kernel_spec<Cosine>(
        "Cosine()\n--\n\n"
        "Cosine distance of two vectors, 1 - dot / (|b| * |a|); 1 when either vector is zero or empty.",
        kCallDoc);
    return spec;
}

const ClassSpec& PyClass<L1>::spec() {
    static const ClassSpec spec =
        kernel_spec<L1>("L1()\n--\n\nManhattan distance of two vectors: the sum of absolute differences.", kCallDoc);
    return spec;
}

const ClassSpec& PyClass<L2>::spec() {
    static const ClassSpec spec =
        kernel_spec<L2>("L2()\n--\n\nEuclidean distance of two vectors.", kCallDoc);
    return spec;
}

}  // namespace kovra::py
