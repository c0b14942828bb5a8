#include "frame/entry.h"
#include "kernels/tanimoto_py.h"
#include "utils/fingerprints_py.h"

namespace kovra::py {
namespace {

template <class K>
K kernel_new() {
    return K{};
}

// Both fingerprints are read in place under shared borrows.
template <class K>
float fingerprint_call(const K& kernel, const typename K::item_type& a, const typename K::item_type& b) {
    return kernel.kernel_distance(a, b);
}

template <class K>
ClassSpec kernel_spec(const char* doc, const char* call_doc) {
    return ClassSpec{
        .doc = doc,
        .constructible = true,
        .slots = {constructor<K, &kernel_new<K>>(), call_slot<&fingerprint_call<K>, arg<"a">, arg<"b">>()},
        .methods = method_table({method<"call", &fingerprint_call<K>, arg<"a">, arg<"b">>(call_doc)}),
    };
}

}  // namespace

const ClassSpec& PyClass<TanimotoBit>::spec() {
    static const ClassSpec spec = kernel_spec<TanimotoBit>(
        "TanimotoBit()\n--\n\n"
        "Tanimoto distance of two bit fingerprints: 1 - |a AND b| / |a OR b|; 0 when neither has a set bit.",
        "call($self, a, b)\n--\n\nThe distance of two BitFingerprint objects.");
    return spec;
}

const ClassSpec& PyClass<TanimotoReal>::spec() {
    static const ClassSpec spec = kernel_spec<TanimotoReal>(
        "TanimotoReal()\n--\n\n"
        "Tanimoto distance of two count fingerprints: 1 - a.b / (|a|^2 + |b|^2 - a.b); 0 when that "
        "denominator is 0.",
        "call($self, a, b)\n--\n\nThe distance of two RealFingerprint objects.");
    return spec;
}

}  // namespace kovra::py
