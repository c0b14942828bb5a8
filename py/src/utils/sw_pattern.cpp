#include "frame/entry.h"
#include "utils/sw_pattern_py.h"

namespace kovra::py {
namespace {

Result<SWPattern> pattern_new(std::uint64_t weight, std::uint64_t dont_care) {
    if (weight < 2) return value_error(weight_too_small_message(weight));
    if (Result<std::uint64_t> length = pattern_length(weight, dont_care); !length)
        return Unexpected{std::move(length).error()};
    return SWPattern::random(weight, dont_care);
}

Result<SWPattern> pattern_parse(std::string text) { return SWPattern::parse(text); }
std::uint64_t pattern_weight(const SWPattern& self) { return self.weight(); }
std::uint64_t pattern_dontcare(const SWPattern& self) { return self.dont_care(); }
std::vector<std::uint64_t> pattern_match_positions(const SWPattern& self) { return self.positions; }
bool pattern_is_match(const SWPattern& self, std::uint64_t pos) { return self.is_match(pos); }
std::uint64_t pattern_len(const SWPattern& self) { return self.length; }
std::string pattern_str(const SWPattern& self) { return self.to_string(); }
std::string pattern_repr(const SWPattern& self) { return "SWPattern('" + self.to_string() + "')"; }

}  // namespace

const ClassSpec& PyClass<SWPattern>::spec() {
    static const ClassSpec spec{
        .doc = "SWPattern(weight, dont_care)\n--\n\n"
               "A spaced-word pattern of weight match positions ('1') and dont_care\n"
               "don't-care positions ('0'), drawn at random; both ends are matches.",
        .constructible = true,
        .slots = {constructor<SWPattern, &pattern_new, arg<"weight">, arg<"dont_care">>(),
                  length_slot<&pattern_len>(), str_slot<&pattern_str>(), repr_slot<&pattern_repr>()},
        .methods = method_table({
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
                "Whether pos is a match position; False at or past the pattern's length."),
        }),
    };
    return spec;
}

}  // namespace kovra::py
