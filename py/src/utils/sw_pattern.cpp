/*
 * Binds SWPattern to Python as kovra.utils.SWPattern. Thin free functions adapt the C++ pattern's
 * accessors, and declare_class gathers them with their docstrings into one compile-time class
 * description that PyClass<SWPattern>::spec hands out. Construction checks its arguments before
 * drawing a random pattern, and parse builds a pattern from text. Every other entry only reads the
 * pattern.
 */
#include "frame/class_declaration.h"
#include "utils/sw_pattern_py.h"

namespace kovra::py {
namespace {

// The checks run before the random draw, so bad arguments raise instead of reaching
// SWPattern::random. A weight of 0 or 1 is a ValueError. An error from pattern_length for this
// weight and dont_care is passed on unchanged, and its computed length is not used further.
Result<SWPattern> pattern_new(std::uint64_t weight, std::uint64_t dont_care) {
    if (weight < 2) return value_error(weight_too_small_message(weight));
    if (Result<std::uint64_t> length = pattern_length(weight, dont_care); !length)
        return Unexpected{std::move(length).error()};
    return SWPattern::random(weight, dont_care);
}

Result<SWPattern> pattern_parse(std::string text) { return SWPattern::parse(text); }
std::uint64_t pattern_weight(const SWPattern& self) { return self.weight(); }
std::uint64_t pattern_dontcare(const SWPattern& self) { return self.dont_care(); }
// The positions vector is returned by value, so changing the result leaves the pattern's own
// positions untouched.
std::vector<std::uint64_t> pattern_match_positions(const SWPattern& self) { return self.positions; }
bool pattern_is_match(const SWPattern& self, std::uint64_t pos) { return self.is_match(pos); }
std::uint64_t pattern_len(const SWPattern& self) { return self.length; }
std::string pattern_str(const SWPattern& self) { return self.to_string(); }
// For the pattern text 1101 this gives SWPattern('1101'), and the quoted part is the form parse
// accepts.
std::string pattern_repr(const SWPattern& self) { return "SWPattern('" + self.to_string() + "')"; }

constexpr auto sw_pattern_class = declare_class<SWPattern>(
    "SWPattern(weight, dont_care)\n--\n\n"
    "A spaced-word pattern of weight match positions ('1') and dont_care\n"
    "don't-care positions ('0'), drawn at random; both ends are matches.",
    constructor<SWPattern, &pattern_new, arg<"weight">, arg<"dont_care">>(
        "Build a pattern with ``weight`` match positions (including the fixed first\n"
        "and last) and ``dont_care`` don't-care positions between them, placed at\n"
        "random. ``weight`` must be at least 2."),
    length_slot<&pattern_len>("Total number of positions (``weight() + dontcare()``)."),
    str_slot<&pattern_str>(
        "Render as a string of the same length: ``'1'`` for match positions, ``'0'``\n"
        "for don't-care positions."),
    repr_slot<&pattern_repr>(),
    static_method<SWPattern, "parse", &pattern_parse, arg<"s">>(
        "parse(s)\n--\n\n"
        "The pattern written as s, a text of '0' and '1' that starts and ends with '1'."),
    method<"weight", &pattern_weight>("weight($self)\n--\n\n"
                                      "The number of match positions."),
    method<"dontcare", &pattern_dontcare>("dontcare($self)\n--\n\n"
                                          "The number of don't-care positions."),
    method<"match_positions", &pattern_match_positions>(
        "match_positions($self)\n--\n\n"
        "A new list of the match positions, ascending."),
    method<"is_match", &pattern_is_match, arg<"pos">>(
        "is_match($self, pos)\n--\n\n"
        "Whether pos is a match position; False at or past the pattern's length."));

}  // namespace

// The class description is built once at compile time, and this only returns the spec made from
// it.
const ClassSpec& PyClass<SWPattern>::spec() { return class_spec<sw_pattern_class>(); }

}  // namespace kovra::py
