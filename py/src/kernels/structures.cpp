/*
 * Declares USAlignKernel as a Python class with a constructor taking norm_mode and fast. Its call
 * slot and call method both pass two StructureHandle arguments to USAlignKernel::distance.
 */
#include "frame/class_declaration.h"
#include "kernels/norm_mode_py.h"
#include "kernels/structures_py.h"
#include "utils/pdb_structure_py.h"

namespace kovra::py {
namespace {

// The Python argument order is norm_mode then fast, while USAlignKernel takes fast first, so the
// two are swapped here.
USAlignKernel kernel_new(NormMode norm_mode, bool fast) { return USAlignKernel(fast, norm_mode); }

// Both structures are read in place under shared borrows; the interpreter
// lock stays held for the whole alignment.
float kernel_call(const USAlignKernel& self, const StructureHandle& a, const StructureHandle& b) {
    // a comes first and b second. With NormMode.Query the score is normalised by b's length, so
    // swapping the two arguments can change the result.
    return self.distance(a, b);
}

constexpr auto us_align_kernel_class = declare_class<USAlignKernel>(
    "USAlignKernel(norm_mode=..., fast=True)\n--\n\n"
    "TM-score distance of two PdbStructure objects: one minus the TM-score\n"
    "of their structure alignment, the score chosen by norm_mode (a\n"
    "NormMode, NormMode.Min by default). fast requests the aligner's reduced\n"
    "search, which it uses anyway once both chains exceed 1500 residues. An\n"
    "aligner that runs out of memory or breaks an internal check raises\n"
    "InternalFailure instead of giving a distance.",
    constructor<USAlignKernel, &kernel_new, arg<"norm_mode", NormMode::Min>, arg<"fast", true>>(
        "Create a USAlignKernel.\n\n"
        "norm_mode picks the TM-score the distance uses; fast asks for the reduced search."),
    call_slot<&kernel_call, arg<"a">, arg<"b">>("Alias for ``call`` — enables ``kernel(a, b)`` syntax."),
    method<"call", &kernel_call, arg<"a">, arg<"b">>(
        "call($self, a, b)\n--\n\n"
        "The distance of two PdbStructure objects, a aligned onto b. With\n"
        "NormMode.Query the score is normalised by the length of b, with\n"
        "NormMode.Target by that of a."));

}  // namespace

const ClassSpec& PyClass<USAlignKernel>::spec() { return class_spec<us_align_kernel_class>(); }

}  // namespace kovra::py
