// Python face of NormMode.
#pragma once

#include "frame/enumeration.h"
#include "kernels/norm_mode.h"

namespace kovra::py {

// Python enumeration for NormMode, the type of USAlignKernel's norm_mode argument.
template <>
struct Enumeration<NormMode> {
    static constexpr const char* qualified_name = "kovra.kernels.structures.NormMode";
    // "First" and "second" follow USAlignKernel.call(a, b): the first structure is a and the
    // second is b.
    static constexpr const char* doc =
        "Which TM-score of a structure alignment the distance uses.\n\n"
        "Min: the smaller of the two scores (a NaN score is passed over).\n"
        "Query: the score normalised by the length of the second structure.\n"
        "Target: the score normalised by the length of the first structure.";
    // Three members, each named like its enumerator.
    static constexpr std::array members = {
        EnumMember<NormMode>{"Min", NormMode::Min},
        EnumMember<NormMode>{"Query", NormMode::Query},
        EnumMember<NormMode>{"Target", NormMode::Target},
    };
};

}  // namespace kovra::py
