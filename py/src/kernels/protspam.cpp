/*
 * Declares ProtSpamKernel as a Python class. It is built from an SWPatternSet, a significance
 * threshold and a ProtSpamDistance. It is called on two SWSequence objects through both the call
 * slot and the call method. Three getters read back its construction settings. Each function here
 * only unpacks or wraps the native kernel; the distance itself comes from
 * ProtSpamKernel::kernel_distance.
 */
#include "frame/class_declaration.h"
#include "kernels/protspam_distance_py.h"
#include "kernels/protspam_py.h"
#include "utils/sw_pattern_set_py.h"
#include "utils/sw_sequence_py.h"

namespace kovra::py {
namespace {

// Only the set's patterns member reaches the kernel. The constructor docstring asks that the
// sequences compared come from this same pattern set.
ProtSpamKernel kernel_new(const SWPatternSet& patterns, std::int32_t significance_threshold,
                          ProtSpamDistance distance) {
    return ProtSpamKernel(patterns.patterns, significance_threshold, distance);
}

// Both sequences are read in place under shared borrows.
float kernel_call(const ProtSpamKernel& self, const SWSequence& ref_sample, const SWSequence& query) {
    // ref_sample is passed first, in the order kernel_distance takes them.
    return self.kernel_distance(ref_sample, query);
}

ProtSpamDistance kernel_distance_mode(const ProtSpamKernel& self) { return self.distance(); }
// Wraps the kernel's patterns in a fresh SWPatternSet, so the Python object returned is not the
// one passed to the constructor.
SWPatternSet kernel_patterns(const ProtSpamKernel& self) { return SWPatternSet{self.patterns()}; }
std::int32_t kernel_threshold(const ProtSpamKernel& self) { return self.significance_threshold(); }

// Worked example of the Evolutionary formula: p = 0.5 gives (1 − 0.5) − 0.2·0.25 = 0.45, so the
// distance is −ln 0.45 ≈ 0.80. p = 1 gives −0.2, which is not positive, so the result is inf.
constexpr auto prot_spam_kernel_class = declare_class<ProtSpamKernel>(
    "ProtSpamKernel(patterns, significance_threshold=0, distance=...)\n--\n\n"
    "Spaced-word distance of two SWSequence objects built from the SWPatternSet\n"
    "patterns. Per pattern, words with equal keys are matched; in each group\n"
    "the pair scoring best under BLOSUM62 at the don't-care positions counts\n"
    "when its score is at least significance_threshold, and its mismatches\n"
    "there are pooled into one mismatch rate. distance (a ProtSpamDistance,\n"
    "Evolutionary by default) reports that rate (1.0 when nothing was\n"
    "compared) or the evolutionary distance -ln((1 - p) - 0.2 p^2) (inf when\n"
    "nothing was compared or the argument is not positive).",
    constructor<ProtSpamKernel, &kernel_new, arg<"patterns">, arg<"significance_threshold", 0>,
                arg<"distance", ProtSpamDistance::Evolutionary>>(
        "Build a kernel over ``patterns`` -- also the pattern set every ``SWSequence``\n"
        "it compares must be built from."),
    call_slot<&kernel_call, arg<"ref_sample">, arg<"query">>(
        "Alias for ``call`` -- enables ``kernel(a, b)`` syntax."),
    method<"call", &kernel_call, arg<"ref_sample">, arg<"query">>(
        "call($self, ref_sample, query)\n--\n\n"
        "The distance of two SWSequence objects, ref_sample first."),
    method<"distance", &kernel_distance_mode>("distance($self)\n--\n\n"
                                              "The ProtSpamDistance the kernel reports."),
    method<"patterns", &kernel_patterns>("patterns($self)\n--\n\n"
                                         "A new SWPatternSet holding the kernel's patterns."),
    method<"significance_threshold", &kernel_threshold>(
        "significance_threshold($self)\n--\n\n"
        "The smallest BLOSUM62 score a word pair needs to count."));

}  // namespace

const ClassSpec& PyClass<ProtSpamKernel>::spec() { return class_spec<prot_spam_kernel_class>(); }

}  // namespace kovra::py
