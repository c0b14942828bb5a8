/*
 * Exposes the global and local aligners as Python classes whose calls take two str arguments. Each
 * str becomes its UTF-8 bytes through alignment_text_from_object, which refuses non-str objects
 * and texts longer than kMaxAlignableBytes. The Extract specialization for the private
 * AlignmentText wrapper plugs that conversion into argument parsing. aligner_class gives both
 * classes one shape: a constructor whose keyword defaults come from the arg<> list, plus a call
 * slot and a call method bound to the same function, so kernel(a, b) and kernel.call(a, b) behave
 * alike.
 */
#include "frame/class_declaration.h"
#include "kernels/alignment_options_py.h"
#include "kernels/alignments_py.h"

namespace kovra::py {

// The size is counted in UTF-8 bytes, not characters: "é" is one character but gives size 2.
PyResult<std::string> alignment_text_from_object(PyObject* object) {
    // PyUnicode_Check also accepts str subclasses.
    if (!PyUnicode_Check(object)) return not_an_instance(object, "str");
    Py_ssize_t size = 0;
    // Returns null with an exception set when the str cannot be encoded as UTF-8, for example when
    // it holds a lone surrogate.
    const char* utf8 = PyUnicode_AsUTF8AndSize(object, &size);
    if (!utf8) return fetch_error();
    // Refused before the copy: the library takes lengths as 32-bit integers.
    if (static_cast<std::size_t>(size) > kMaxAlignableBytes)
        return raise(PyExc_ValueError, "a sequence of " + std::to_string(size) +
                                           " bytes is too long to align: the alignment library takes at most " +
                                           std::to_string(kMaxAlignableBytes));
    // A copy is needed because utf8 points into the str object's own buffer; passing the explicit
    // size keeps any embedded NUL bytes.
    return std::string(utf8, static_cast<std::size_t>(size));
}

namespace {

// A type of its own, so that the Extract specialization below applies only to aligner arguments
// rather than to every std::string.
struct AlignmentText {
    std::string text;
};

}  // namespace

// stub_type makes the argument appear as str in generated stubs.
template <>
struct Extract<AlignmentText> {
    using stub_type = stub::Str;
    static PyResult<AlignmentText> from(PyObject* o) {
        PyResult<std::string> text = alignment_text_from_object(o);
        if (!text) return Unexpected{std::move(text).error()};
        return AlignmentText{std::move(*text)};
    }
};

namespace {

// ref_sample is passed first and query second, which matches the docstring's "query is aligned
// against ref_sample".
template <class K>
float aligner_call(const K& aligner, AlignmentText ref_sample, AlignmentText query) {
    return aligner.distance(ref_sample.text, query.text);
}

// New is the factory the constructor calls with the parsed arguments, and Specs are its named
// arguments with their defaults; the call slot and the call method share aligner_call<K>.
template <class K, auto New, typename... Specs>
constexpr auto aligner_class(ClassDoc doc) {
    return declare_class<K>(doc, constructor<K, New, Specs...>(),
                            call_slot<&aligner_call<K>, arg<"ref_sample">, arg<"query">>(
                                "Alias for ``call`` — enables ``kernel(a, b)`` syntax."),
                            method<"call", &aligner_call<K>, arg<"ref_sample">, arg<"query">>(
                                "call($self, ref_sample, query)\n--\n\n"
                                "The distance of two sequences (str, read as UTF-8): query is aligned\n"
                                "against ref_sample and one minus the identity is returned."));
}

// The parameters appear in the same order as the arg<> names in global_aligner_class.
GlobalAligner global_aligner_new(std::int32_t gap_open, std::int32_t gap_extend, ScoringMatrix matrix,
                                 GlobalIdentityMode identity_mode, VectorizationStrategy vectorization,
                                 DatatypeWidth width) {
    return GlobalAligner::create(gap_open, gap_extend, matrix, identity_mode, vectorization, width);
}

LocalAligner local_aligner_new(std::int32_t gap_open, std::int32_t gap_extend, float min_coverage,
                               CoverageMode cov_mode, ScoringMatrix matrix, LocalIdentityMode identity_mode,
                               VectorizationStrategy vectorization, DatatypeWidth width) {
    return LocalAligner::create(gap_open, gap_extend, min_coverage, cov_mode, matrix, identity_mode, vectorization,
                                width);
}

// The docstring's first line, followed by "--", is the text signature that CPython shows for the
// class.
constexpr auto global_aligner_class =
    aligner_class<GlobalAligner, &global_aligner_new, arg<"gap_open", 11>, arg<"gap_extend", 1>,
                 arg<"matrix", ScoringMatrix::Blosum62>, arg<"identity_mode", GlobalIdentityMode::MaxLength>,
                 arg<"vectorization", VectorizationStrategy::Scan>, arg<"width", DatatypeWidth::Sat>>(
        "GlobalAligner(gap_open=11, gap_extend=1, matrix=..., identity_mode=..., vectorization=..., width=...)\n"
        "--\n\n"
        "Global (Needleman-Wunsch) alignment distance of two sequences: one minus\n"
        "the identical aligned pairs over the denominator that identity_mode picks.\n\n"
        "Defaults: matrix ScoringMatrix.Blosum62, identity_mode\n"
        "GlobalIdentityMode.MaxLength, vectorization VectorizationStrategy.Scan,\n"
        "width DatatypeWidth.Sat. The width and the layout change only the speed:\n"
        "a pair whose scores overflow a narrow width is aligned again with wider\n"
        "scores.");

// Unlike the global class, it defaults to the Striped layout and AlignmentLength identity. With
// min_coverage 0.8, a local alignment that covers less than 80 percent of what cov_mode names
// gives 1.0.
constexpr auto local_aligner_class =
    aligner_class<LocalAligner, &local_aligner_new, arg<"gap_open", 11>, arg<"gap_extend", 1>,
                 arg<"min_coverage", 0.8f>, arg<"cov_mode", CoverageMode::BothQueryTarget>,
                 arg<"matrix", ScoringMatrix::Blosum62>,
                 arg<"identity_mode", LocalIdentityMode::AlignmentLength>,
                 arg<"vectorization", VectorizationStrategy::Striped>, arg<"width", DatatypeWidth::Sat>>(
        "LocalAligner(gap_open=11, gap_extend=1, min_coverage=0.8, cov_mode=..., matrix=..., identity_mode=..., "
        "vectorization=..., width=...)\n"
        "--\n\n"
        "Local (Smith-Waterman) alignment distance of two sequences: 1.0 when the\n"
        "local alignment covers less than min_coverage of what cov_mode names,\n"
        "else one minus the identical aligned pairs over the denominator that\n"
        "identity_mode picks.\n\n"
        "Defaults: cov_mode CoverageMode.BothQueryTarget, matrix\n"
        "ScoringMatrix.Blosum62, identity_mode LocalIdentityMode.AlignmentLength,\n"
        "vectorization VectorizationStrategy.Striped, width DatatypeWidth.Sat. The\n"
        "width and the layout change only the speed: a pair whose scores overflow\n"
        "a narrow width is aligned again with wider scores.");

}  // namespace

const ClassSpec& PyClass<GlobalAligner>::spec() { return class_spec<global_aligner_class>(); }

const ClassSpec& PyClass<LocalAligner>::spec() { return class_spec<local_aligner_class>(); }

}  // namespace kovra::py
