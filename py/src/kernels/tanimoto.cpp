/*
 * Declares the two Tanimoto kernels as Python classes whose constructors take no arguments.
 * kernel_class gives each the same constructor, call slot and call method. The call's argument
 * type is K::item_type, so each class accepts only its own fingerprint type.
 */
#include "frame/class_declaration.h"
#include "kernels/tanimoto_py.h"
#include "utils/fingerprints_py.h"

namespace kovra::py {
namespace {

template <class K>
K kernel_new() {
    // Value-initialised, since these kernels carry no settings.
    return K{};
}

// Both fingerprints are read in place under shared borrows.
template <class K>
float fingerprint_call(const K& kernel, const typename K::item_type& a, const typename K::item_type& b) {
    return kernel.kernel_distance(a, b);
}

template <class K>
constexpr auto kernel_class(ClassDoc doc, const char* call_doc) {
    return declare_class<K>(doc, constructor<K, &kernel_new<K>>(),
                            call_slot<&fingerprint_call<K>, arg<"a">, arg<"b">>(
                                "Alias for ``call`` — enables ``kernel(a, b)`` syntax."),
                            method<"call", &fingerprint_call<K>, arg<"a">, arg<"b">>(call_doc));
}

// Example: bits {1,2,3} and {2,3,4} share 2 of the 4 bits set in either, so the distance is 1 −
// 2/4 = 0.5.
constexpr auto tanimoto_bit_class = kernel_class<TanimotoBit>(
    "TanimotoBit()\n--\n\n"
    "Tanimoto distance of two bit fingerprints: 1 - |a AND b| / |a OR b|; 0 when neither has a set bit.",
    "call($self, a, b)\n--\n\nThe distance of two BitFingerprint objects.");

// Example: for a = (1, 2) and b = (2, 1), a.b = 4 and |a|² + |b|² = 10, so the distance is 1 − 4/6
// ≈ 0.33.
constexpr auto tanimoto_real_class = kernel_class<TanimotoReal>(
    "TanimotoReal()\n--\n\n"
    "Tanimoto distance of two count fingerprints: 1 - a.b / (|a|^2 + |b|^2 - a.b); 0 when that "
    "denominator is 0.",
    "call($self, a, b)\n--\n\nThe distance of two RealFingerprint objects.");

}  // namespace

const ClassSpec& PyClass<TanimotoBit>::spec() { return class_spec<tanimoto_bit_class>(); }

const ClassSpec& PyClass<TanimotoReal>::spec() { return class_spec<tanimoto_real_class>(); }

}  // namespace kovra::py
