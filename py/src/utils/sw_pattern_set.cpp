/*
 * Binds SWPatternSet to Python as kovra.utils.SWPatternSet. Its factories differ only in
 * optimisation: the constructor uses SWPatternSet::optimized, random skips optimisation, and
 * with_limit takes the step count. from_patterns wraps the given patterns without any check.
 * optimize changes the set in place. save and load go through the pattern-set file functions, so
 * load reads a saved set back as a new object.
 */
#include "frame/class_declaration.h"
#include "utils/pattern_set_file.h"
#include "utils/sw_pattern_py.h"
#include "utils/sw_pattern_set_py.h"

namespace kovra::py {
namespace {

// This is the constructor path, and any error result from SWPatternSet::optimized is passed on as
// the constructor's failure.
Result<SWPatternSet> set_new(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care) {
    return SWPatternSet::optimized(n, weight, dont_care);
}
Result<SWPatternSet> set_random(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care) {
    return SWPatternSet::random(n, weight, dont_care);
}
Result<SWPatternSet> set_with_limit(std::uint64_t n, std::uint64_t weight, std::uint64_t dont_care,
                                    std::uint64_t limit) {
    return SWPatternSet::with_limit(n, weight, dont_care, limit);
}
// No check runs here, so duplicates, mixed weights or mixed lengths are kept as given. Later
// optimize calls and SWSequence construction see them exactly as they are.
SWPatternSet set_from_patterns(std::vector<SWPattern> patterns) { return SWPatternSet{std::move(patterns)}; }
// self is taken by non-const reference, so the patterns of the Python object itself change. The
// returned double is the overlap complexity after the last step.
Result<double> set_optimize(SWPatternSet& self, std::uint64_t limit) { return self.optimize(limit); }
// The vector is returned by value, so the caller gets copies, and editing them leaves the set's
// own patterns untouched.
std::vector<SWPattern> set_patterns(const SWPatternSet& self) { return self.patterns; }
std::uint64_t set_len(const SWPatternSet& self) { return self.patterns.size(); }
// Only the path is handled here; how an existing file is replaced and how failures are reported
// belong to write_pattern_set_file.
Result<void> set_save(const SWPatternSet& self, std::string path) { return write_pattern_set_file(self, path); }
Result<SWPatternSet> set_load(std::string path) { return read_pattern_set_file(path); }

constexpr auto sw_pattern_set_class = declare_class<SWPatternSet>(
    "SWPatternSet(n, weight, dont_care)\n--\n\n"
    "n distinct spaced-word patterns of one weight and length, drawn at random\n"
    "and then optimised for a low overlap complexity (25000 steps).",
    constructor<SWPatternSet, &set_new, arg<"n">, arg<"weight">, arg<"dont_care">>(
        "Build a RasBhari-optimized pattern set: ``n`` distinct random patterns of the\n"
        "given ``weight`` and ``dont_care``, then 25000 hill-climbing steps towards a\n"
        "low overlap complexity."),
    length_slot<&set_len>("Number of patterns in this set."),
    static_method<SWPatternSet, "random", &set_random, arg<"n">, arg<"weight">, arg<"dont_care">>(
        "random(n, weight, dont_care)\n--\n\n"
        "n distinct random patterns, not optimised."),
    static_method<SWPatternSet, "with_limit", &set_with_limit, arg<"n">, arg<"weight">, arg<"dont_care">,
                  arg<"limit">>(
        "with_limit(n, weight, dont_care, limit)\n--\n\n"
        "n distinct random patterns optimised for limit steps."),
    static_method<SWPatternSet, "from_patterns", &set_from_patterns, arg<"patterns">>(
        "from_patterns(patterns)\n--\n\n"
        "A set holding copies of the given SWPattern objects, in order, unchecked."),
    method<"optimize", &set_optimize, arg<"limit">>(
        "optimize($self, limit)\n--\n\n"
        "Run limit hill-climbing steps in place and return the final overlap\n"
        "complexity (lower is better)."),
    method<"patterns", &set_patterns>("patterns($self)\n--\n\n"
                                      "A new list of copies of the patterns, in order."),
    method<"save", &set_save, arg<"path">>(
        "save($self, path)\n--\n\n"
        "Write the set to the file at path. An existing file is replaced once the new\n"
        "one is complete. Failures raise OSError and leave an existing file as it was,\n"
        "and a file in a directory that takes no new file is refused the same way."),
    static_method<SWPatternSet, "load", &set_load, arg<"path">>(
        "load(path)\n--\n\n"
        "Read a set written by save()."));

}  // namespace

const ClassSpec& PyClass<SWPatternSet>::spec() { return class_spec<sw_pattern_set_class>(); }

}  // namespace kovra::py
